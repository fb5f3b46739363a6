/*
 * Turns message ids into texts: a linear search of the built-in English table gives the base text,
 * and when a translator has been installed its rendering of that English text is used instead.
 * LoadMessage writes each result into one of eight static buffers taken in turn, so several
 * results can be held at once before a buffer is reused. A translation is kept only when its
 * sequence of printf conversions matches the English one; otherwise the English text is used. The
 * installed translator is a shared pointer that is not owned here. Until one is installed,
 * LoadTranslations does nothing and every text is English.
 */
#include "platform/message_text.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/text.h"

namespace qiz {

namespace {

// One row of the English table: a message id and its format text.
struct BuiltInText {
  uint32_t id;
  const char* text;
};

// The English string table: every text the engine shows, in one place. Ids 122 and 134 to 149
// are unused; 523 has no text.
const BuiltInText builtInTexts[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {105, "The archive comment header is corrupt"},
    {106, "The archive comment is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this installation"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation"},
    {133, "All files"},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
    {516, "Seek error in the file %s"},
    {835, "No files to extract"},
    {996, "Cannot set the security data of %s"},
    {1030, "Cannot extract to %s: it is a device or a pipe"},
    {1110, "The file name contains characters that are not allowed; they were replaced"},
    {1111, "A new name stays in the folder of the file it replaces: %s is used"},
    {1112, "%s is damaged: its data goes on past the limit for files of unknown size"},
    {1135, "The service block header is corrupt"},
    {1136, "Unknown method in a service block"},
    {1137, "The service data of %s is corrupt"},
    {1150, "A password is needed: give it with /password-file=FILE or /password-env=NAME"},
    {1151, "Cancel the installation?"},
    {1152, "Cannot start the setup program %s"},
    {1153, "Cannot write the log file %s"},
    {1154, "Cannot read the password from %s"},
    {1155, "The setup program %s ended with exit code %u"},
    {1156, "The installation did not complete; what it created was removed (files: %u, folders: %u)"},
    {1157, "Some files or folders this installation created could not be removed"},
    {1158, "Wrong password.\nStart the installation again and type the password exactly as given to you"},
    {1159, "A part of the installer is missing.\nPut all its parts into one folder and start the installation again"},
    {1160, "Installer options"},
    {1161, "/s\tunattended: no window, no question; the result is the exit code"},
    {1162, "/progress\tunattended, showing only the progress"},
    {1163, "/D=FOLDER\tinstall into FOLDER (last on the line, no quotes needed)"},
    {1164, "/log=FILE\twrite the messages and the exit code to FILE"},
    {1165, "/password-file=FILE\tthe password is the first line of FILE"},
    {1166, "/password-env=NAME\tthe password is the value of variable NAME"},
    {1167, "/x\textract only: no setup program, no shortcuts"},
    {1168, "/?\tshow this list"},
    {1169, "Installed %u files to %s"},
    {1170, "Finish"},
    {1171, "Start %s"},
    {1172, "File %u of %u: %s"},
};

// Set by InstallMessageTranslator and read by LoadTranslations and LoadMessage; null means English
// only.
MessageTranslator* installedTranslator = nullptr;

// The sequence of conversion letters of a printf format ("*" counts as one argument).
void ConversionsOf(const char* format, char* out, size_t outSize) {
  size_t n = 0;
  for (const char* p = format; *p != 0; p++) {
    if (*p != '%') continue;
    p++;
    // "%%" prints a literal percent and takes no argument; the loop's own increment then steps
    // past the second '%'.
    if (*p == '%') continue;
    // Flags, width, precision and length letters are skipped, but each '*' is recorded because it
    // takes an argument; for example "%-*s %5.2lf" gives "*sf".
    while (*p != 0 && strchr("-+ #0123456789.*lhIL", *p) != nullptr) {
      if (*p == '*' && n + 1 < outSize) out[n++] = '*';
      p++;
    }
    // A format that ends inside a conversion records '!', so a dangling '%' never matches a
    // complete conversion in the other text. The break is needed because the loop's increment
    // would otherwise step past the terminator.
    if (*p == 0) {
      if (n + 1 < outSize) out[n++] = '!';
      break;
    }
    // Each "n + 1 < outSize" check keeps room for the terminator written below; letters beyond
    // that are dropped.
    if (n + 1 < outSize) out[n++] = *p;
  }
  out[n] = 0;
}

}  // namespace

void InstallMessageTranslator(MessageTranslator* translator) { installedTranslator = translator; }

// The first entry with a matching id wins. An id that is not in the table gives the empty string.
const char* BuiltInMessage(uint32_t id) {
  for (const BuiltInText& t : builtInTexts) {
    if (t.id == id) return t.text;
  }
  return "";
}

// Without an installed translator the table is left untouched.
void LoadTranslations(MessageTable& table, const char* moduleFileName) {
  if (installedTranslator != nullptr) installedTranslator->loadMessages(table, moduleFileName);
}

// Restores the empty defaults, so the table can be loaded again or freed a second time; FreeMemory
// ignores null.
void FreeMessageTable(MessageTable& table) {
  FreeMemory(table.text);
  table.text = nullptr;
  table.size = 0;
  table.rightToLeft = false;
}

const char* LoadMessage(uint32_t id) {
  static char buffers[8][MaxMessageSize];
  static uint32_t index = 0;
  // The mask wraps the index through 0..7. The index advances before use, so successive calls
  // return different buffers.
  index = (index + 1) & 7;
  char* buffer = buffers[index];
  const char* english = BuiltInMessage(id);
  if (installedTranslator == nullptr) {
    // The size passed is MessageTextLimit + 1, which holds at most 255 characters plus the
    // terminator, the same bound the translator gets below.
    CopyText(buffer, MessageTextLimit + 1, english);
    return buffer;
  }
  installedTranslator->translateMessage(english, buffer, MessageTextLimit);
  // A text identical to the English one needs no argument check.
  if (strcmp(buffer, english) != 0) {
    // A translation must take the same arguments as the English text, or formatting it would
    // read arguments that were never passed.
    char want[64], got[64];
    ConversionsOf(english, want, sizeof(want));
    ConversionsOf(buffer, got, sizeof(got));
    // For example, the English "Cannot open %s" gives "s". A translation using "%d" gives "d",
    // which differs, so the English text replaces it in the same buffer.
    if (strcmp(want, got) != 0) CopyText(buffer, MaxMessageSize, english);
  }
  return buffer;
}

}  // namespace qiz
