/*
 * Implements the UserInterface callbacks for a text console. Every prompt first checks asking().
 * Without an interactive terminal it answers from ConsoleOptions (the preset password or
 * replaceAnswer) or declines, and it reads no input. Texts that come from an archive or the user
 * are escaped before they are shown. Dialog wording is translated under the same dialog names as
 * the graphical dialogs. Progress, message pumping and the fatal wait do nothing here.
 */
#include "ui/console_interface.h"

#include <cstring>

#include "driver/sfx_session.h"
#include "platform/terminal.h"
#include "platform/text.h"
#include "ui/message_table.h"

namespace qiz {

namespace {

// The console shows the texts of the corresponding dialogs, translated like them.
const char* DialogText(const char* dialog, const char* english, char* buffer, size_t size) {
  return TranslateText(Session().messages, english, buffer, size - 1, dialog, '$');
}

void Write(const char* text) { WriteConsoleText(text, false); }
// Names and other texts that come from an archive or the user are shown escaped.
void WriteShown(const char* text, bool error = false) { WriteConsoleText(ShownText(text).c_str(), error); }

// Asks until the answer starts with one of `letters` (case-insensitive); 0 at end of input.
char AskLetter(const char* question, const char* letters) {
  char line[MaxMessageSize];
  for (;;) {
    Write(question);
    // End of input returns 0, which callers treat as cancel; an empty answer or one not in
    // `letters` asks again.
    if (!ReadConsoleLine(line, sizeof(line), false)) return 0;
    char c = line[0];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != 0 && strchr(letters, c) != nullptr) return c;
  }
}

}  // namespace

ConsoleInterface::ConsoleInterface(const ConsoleOptions& opts) : options(opts) {}

bool ConsoleInterface::asking() const { return options.interactive && StdinIsTerminal(); }

void ConsoleInterface::logLine(const char* text, bool error) {
  // Quiet hides only plain lines; errors are always written, to standard error.
  if (!error && options.quiet) return;
  WriteShown(text, error);
  WriteConsoleText("\n", error);
}

void ConsoleInterface::showProgress(uint32_t) {}

void ConsoleInterface::pumpMessage() {}

bool ConsoleInterface::passwordPrompt(int32_t, const char* displayName, char* password, uint32_t passwordSize) {
  // A preset password answers every password prompt, even on a terminal, without asking.
  if (options.password != nullptr) {
    CopyText(password, passwordSize, options.password);
    return true;
  }
  if (!asking()) return false;
  char text[DialogTextLimit + 1];
  Write(DialogText("GETPASSWORD1", "Enter password for the encrypted file:", text, sizeof(text)));
  Write(" ");
  WriteShown(displayName);
  Write("\n> ");
  return ReadConsoleLine(password, passwordSize, true);
}

int32_t ConsoleInterface::nextVolumePrompt(char* volumeName) {
  if (!asking()) return 0;
  char text[DialogTextLimit + 1];
  Write(DialogText("ASKNEXTVOL", "You need to have the following volume to continue extraction:", text,
                   sizeof(text)));
  Write(" ");
  WriteShown(volumeName);
  Write("\n> ");
  char line[MaxPathSize];
  // An empty line keeps the offered volume name and still returns 1 to go on; only end of input
  // returns 0.
  if (!ReadConsoleLine(line, sizeof(line), false)) return 0;
  if (line[0] != 0) CopyText(volumeName, MaxPathSize, line);
  return 1;
}

int32_t ConsoleInterface::replacePrompt(const char* existingName, uint64_t, uint32_t) {
  // Without a terminal, replace questions get the configured answer, ReplaceNo by default.
  if (!asking()) return options.replaceAnswer;
  char text[DialogTextLimit + 1];
  Write(DialogText("REPLACEFILEDLG", "The following file already exists", text, sizeof(text)));
  Write(": ");
  WriteShown(existingName);
  Write("\n");
  Write(DialogText("REPLACEFILEDLG", "Would you like to replace the existing file", text, sizeof(text)));
  Write(" [Y/N/A/L/R/C] ");
  // End of input makes AskLetter return 0, which falls to the default and cancels.
  switch (AskLetter("", "YNALRC")) {
    case 'Y': return ReplaceYes;
    case 'N': return ReplaceNo;
    case 'A': return ReplaceYesToAll;
    case 'L': return ReplaceNoToAll;
    case 'R': return ReplaceRename;
    default: return ReplaceCancel;
  }
}

int32_t ConsoleInterface::renamePrompt(char* name) {
  if (!asking()) return 0;
  char text[DialogTextLimit + 1];
  Write(DialogText("RENAMEDLG", "Rename file", text, sizeof(text)));
  Write(" ");
  WriteShown(name);
  Write("\n> ");
  char line[MaxPathSize];
  // Unlike the volume prompt, an empty answer here cancels the rename.
  if (!ReadConsoleLine(line, sizeof(line), false) || line[0] == 0) return 0;
  CopyText(name, MaxPathSize, line);
  return 1;
}

bool ConsoleInterface::retryPrompt(const char* message) {
  // The message is shown even without a terminal; then false is returned, as for cancel.
  WriteShown(message, true);
  WriteConsoleText("\n", true);
  if (!asking()) return false;
  return AskLetter("[R/C] ", "RC") == 'R';
}

void ConsoleInterface::messageBox(const char* caption, const char* message) {
  WriteShown(caption, true);
  WriteConsoleText(": ", true);
  // The message's own line breaks stay; each line is shown escaped.
  WriteConsoleText(ShownMessage(message).c_str(), true);
  WriteConsoleText("\n", true);
}

void ConsoleInterface::fatalStopWait() {}

}  // namespace qiz
