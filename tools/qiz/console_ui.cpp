// The console front end of the qiz tool: the engine's console interface with every line and a
// progress bar on stderr (standard output stays for listings) and the tool's own prompts on the
// terminal. Without a terminal nothing is asked: replace questions keep the existing file and
// password or volume questions are cancelled. Names and other texts from the archive are shown
// with their control and escape characters escaped (ShownText).
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "driver/run_end.h"
#include "driver/sfx_session.h"
#include "platform/error_state.h"
#include "platform/memory_wipe.h"
#include "platform/message_text.h"
#include "platform/terminal.h"
#include "platform/text.h"
#include "platform/user_interface.h"
#include "tools/qiz/commands.h"
#include "ui/console_interface.h"

namespace qiz {

namespace {

bool StderrIsTerminal() { return isatty(fileno(stderr)) != 0; }

ConsoleOptions ToolConsoleOptions() {
  ConsoleOptions options;
  options.replaceAnswer = ReplaceNotShown;
  return options;
}

class ToolConsole : public ConsoleInterface {
 public:
  ToolConsole() : ConsoleInterface(ToolConsoleOptions()) {}

  void logLine(const char* text, bool) override {
    clearProgress();
    fprintf(stderr, "%s\n", ShownText(text).c_str());
  }
  void showProgress(uint32_t percent) override {
    // Asked once: progress comes with every block read, and each question is a system call.
    if (stderrIsTerminal_ < 0) stderrIsTerminal_ = StderrIsTerminal() ? 1 : 0;
    if (!stderrIsTerminal_ || percent == lastPercent_) return;
    lastPercent_ = percent;
    char bar[41];
    uint32_t filled = percent * 40 / 100;
    for (uint32_t i = 0; i < 40; i++) bar[i] = i < filled ? '#' : '.';
    bar[40] = 0;
    fprintf(stderr, "\r[%s] %3u%%", bar, percent);
    progressShown_ = true;
  }
  bool passwordPrompt(int32_t, const char* displayName, char* password, uint32_t passwordSize) override {
    // Without a terminal nobody can type one: the entry fails as without the right password (the
    // extraction itself logs nothing for a prompt that was cancelled).
    if (!asking()) {
      LogError(LoadMessage(MsgWrongPassword), displayName);
      return false;
    }
    clearProgress();
    fprintf(stderr, "Password for %s: ", ShownText(displayName).c_str());
    char line[MaxPathSize];
    bool typed = ReadConsoleLine(line, sizeof line, true);
    fprintf(stderr, "\n");
    const bool given = typed && line[0] != 0;
    if (given) CopyText(password, passwordSize, line);
    WipeMemory(line, sizeof line);
    return given;
  }
  int32_t nextVolumePrompt(char* volumeName) override {
    if (!asking()) return 0;
    clearProgress();
    fprintf(stderr, "Next volume [%s] (empty line: keep, '-': cancel): ", ShownText(volumeName).c_str());
    char line[MaxPathSize];
    if (!ReadConsoleLine(line, sizeof line, false) || strcmp(line, "-") == 0) return 0;
    if (line[0]) CopyText(volumeName, MaxPathSize, line);
    return 1;
  }
  int32_t replacePrompt(const char* existingName, uint64_t newSize, uint32_t) override {
    if (!asking()) return ReplaceNotShown;
    clearProgress();
    for (;;) {
      fprintf(stderr, "%s exists. Replace it with a file of %llu bytes?\n"
                      "[y]es, [n]o, [A]ll, n[e]ver, [r]ename, [q]uit: ",
              ShownText(existingName).c_str(), static_cast<unsigned long long>(newSize));
      char line[64];
      if (!ReadConsoleLine(line, sizeof line, false)) return ReplaceCancel;
      switch (line[0]) {
        case 'y': case 'Y': return ReplaceYes;
        case 'n': case 'N': return ReplaceNo;
        case 'a': case 'A': return ReplaceYesToAll;
        case 'e': case 'E': return ReplaceNoToAll;
        case 'r': case 'R': return ReplaceRename;
        case 'q': case 'Q': return ReplaceCancel;
        default: break;
      }
    }
  }
  int32_t renamePrompt(char* name) override {
    if (!asking()) return 0;
    fprintf(stderr, "New name: ");
    char line[MaxPathSize];
    if (!ReadConsoleLine(line, sizeof line, false) || line[0] == 0) return 0;
    CopyText(name, MaxPathSize, line);
    return 1;
  }
  bool retryPrompt(const char* message) override {
    clearProgress();
    fprintf(stderr, "%s\n", ShownText(message).c_str());
    if (!asking()) return false;
    fprintf(stderr, "[r]etry or [c]ancel: ");
    char line[64];
    return ReadConsoleLine(line, sizeof line, false) && (line[0] == 'r' || line[0] == 'R');
  }
  void messageBox(const char* caption, const char* message) override {
    clearProgress();
    ConsoleInterface::messageBox(caption, message);
  }
  void fatalStopWait() override { clearProgress(); }

  void clearProgress() {
    if (!progressShown_) return;
    fprintf(stderr, "\r%50s\r", "");
    progressShown_ = false;
    lastPercent_ = 101;
  }

 private:
  bool progressShown_ = false;
  uint32_t lastPercent_ = 101;
  int stderrIsTerminal_ = -1;  // not asked yet
};

ToolConsole console;

}  // namespace

void InstallConsole(bool assumeYes, bool assumeNo) {
  SfxSession& s = Session();
  s.userInterface = &console;
  s.runState = RunState::Running;
  s.overwriteAll = assumeYes;
  s.skipExisting = assumeNo;
  BuildLeadByteTable(s.leadBytes);
}

int FinishRun() {
  console.clearProgress();
  SfxSession& s = Session();
  // A fatal case ends the run its own way: outputs deleted, the stop code itself.
  if (RunStopped()) return int(EndStoppedRun(s));
  int code = int(CurrentExitCode());
  if (code == 0 && s.runState != RunState::Running) code = int(ExitCode::Cancelled);
  return code;
}

}  // namespace qiz
