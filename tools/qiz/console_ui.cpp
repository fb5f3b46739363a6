// The console front end of the qiz tool: the engine's console interface with every line and a
// progress bar on stderr (standard output stays for listings) and the tool's own prompts on the
// terminal. Without a terminal nothing is asked: replace questions keep the existing file and
// password or volume questions are cancelled. Names and other texts from the archive are shown
// with their control and escape characters escaped (ShownText).
#include <chrono>
#include <cstdio>
#include <string>
#include <cstring>
#include <unistd.h>

#include "driver/run_end.h"
#include "driver/sfx_session.h"
#include "platform/error_state.h"
#include "platform/memory_wipe.h"
#include "platform/os_file.h"
#include "platform/paths.h"
#include "platform/message_text.h"
#include "platform/terminal.h"
#include "platform/text.h"
#include "platform/user_interface.h"
#include "tools/qiz/commands.h"
#include "ui/console_interface.h"

namespace qiz {

namespace {

bool StderrIsTerminal() { return isatty(fileno(stderr)) != 0; }

using Clock = std::chrono::steady_clock;

// A byte count for people: bytes below 10 KiB, else KiB, MiB or GiB with one decimal.
std::string Bytes(double bytes) {
  char text[32];
  if (bytes < 10 * 1024.0) {
    snprintf(text, sizeof text, "%.0f bytes", bytes);
    return text;
  }
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  bytes /= 1024;
  while (bytes >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
    bytes /= 1024;
    unit++;
  }
  snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
  return text;
}

// Seconds as m:ss, or h:mm:ss from an hour on.
std::string Duration(double seconds) {
  const uint64_t whole = seconds < 0 ? 0 : uint64_t(seconds + 0.5);
  char text[32];
  if (whole >= 3600)
    snprintf(text, sizeof text, "%u:%02u:%02u", unsigned(whole / 3600), unsigned(whole / 60 % 60), unsigned(whole % 60));
  else
    snprintf(text, sizeof text, "%u:%02u", unsigned(whole / 60), unsigned(whole % 60));
  return text;
}

// " 42%  3.1 MiB/s  0:12 left": the share of the bytes done, the rate so far and the time the
// rest takes at that rate (not shown before the first percent, when there is no rate yet).
std::string ProgressLineText(uint32_t percent, uint64_t totalBytes, double seconds) {
  const double done = double(totalBytes) * percent / 100;
  char text[96];
  if (percent == 0 || seconds <= 0) {
    snprintf(text, sizeof text, "%3u%%", unsigned(percent));
    return text;
  }
  const double rate = done / seconds;
  const double left = seconds * (100 - percent) / percent;
  snprintf(text, sizeof text, "%3u%%  %s/s  %s left", unsigned(percent), Bytes(rate).c_str(), Duration(left).c_str());
  return text;
}

// "3 entries, 1.2 MiB in, 3.4 MiB out, ratio 35%, 0.8 s". The ratio is the archive's size in
// percent of the data's: out / in for a create, in / out for an extraction.
std::string SummaryText(uint32_t entries, uint64_t bytesIn, uint64_t bytesOut, bool archiveIsInput, double seconds) {
  char text[160];
  const uint64_t archive = archiveIsInput ? bytesIn : bytesOut;
  const uint64_t data = archiveIsInput ? bytesOut : bytesIn;
  const unsigned ratio = data == 0 ? 100 : unsigned(double(archive) * 100 / double(data) + 0.5);
  snprintf(text, sizeof text, "%u entr%s, %s in, %s out, ratio %u%%, %.1f s", unsigned(entries),
           entries == 1 ? "y" : "ies", Bytes(double(bytesIn)).c_str(), Bytes(double(bytesOut)).c_str(), ratio,
           seconds);
  return text;
}

ConsoleOptions ToolConsoleOptions() {
  ConsoleOptions options;
  options.replaceAnswer = ReplaceNotShown;
  return options;
}

class ToolConsole : public ConsoleInterface {
 public:
  ToolConsole() : ConsoleInterface(ToolConsoleOptions()) {}

  void logLine(const char* text, bool error) override {
    // On a terminal the progress line stands for the entry lines unless -v asks for them.
    if (!error && (verbosity == Verbosity::Quiet || (verbosity == Verbosity::Normal && terminal()))) return;
    clearProgress();
    // Entry names in the log come with the archive's backslashes: shown with the system's
    // separator, as the listing shows them.
    std::string line = text;
    for (char& c : line)
      if (c == '\\') c = NativeSeparator;
    fprintf(stderr, "%s\n", ShownText(line.c_str()).c_str());
  }
  void showProgress(uint32_t percent) override {
    if (!terminal() || verbosity == Verbosity::Quiet || percent == lastPercent_) return;
    lastPercent_ = percent;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const std::string line = ProgressLineText(percent, totalBytes, seconds);
    // Blanks over what is left of a longer earlier line.
    fprintf(stderr, "\r%s%*s", line.c_str(), int(shownWidth_ > line.size() ? shownWidth_ - line.size() : 0), "");
    shownWidth_ = line.size();
    progressShown_ = true;
  }
  bool passwordPrompt(int32_t, const char* displayName, char* password, uint32_t passwordSize) override {
    // Without a terminal nobody can type one: the entry fails as without the right password (the
    // extraction itself logs nothing for a prompt that was cancelled).
    if (!asking()) {
      LogError(Session(), LoadMessage(MsgWrongPassword), displayName);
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
    fprintf(stderr, "\r%*s\r", int(shownWidth_), "");
    progressShown_ = false;
    shownWidth_ = 0;
    lastPercent_ = 101;
  }

  // Asked once: progress comes with every block read, and each question is a system call.
  bool terminal() {
    if (stderrIsTerminal_ < 0) stderrIsTerminal_ = StderrIsTerminal() ? 1 : 0;
    return stderrIsTerminal_ != 0;
  }

  Verbosity verbosity = Verbosity::Normal;
  uint64_t totalBytes = 0;
  Clock::time_point started = Clock::now();

 private:
  size_t shownWidth_ = 0;
  bool progressShown_ = false;
  uint32_t lastPercent_ = 101;
  int stderrIsTerminal_ = -1;  // not asked yet
};

ToolConsole console;

}  // namespace

void InstallConsole(bool assumeYes, bool assumeNo, Verbosity verbosity) {
  console.verbosity = verbosity;
  SfxSession& s = Session();
  s.userInterface = &console;
  s.runState = RunState::Running;
  s.overwriteAll = assumeYes;
  s.skipExisting = assumeNo;
  LoadLeadByteTable();
}

void StartProgress(uint64_t totalBytes) {
  console.totalBytes = totalBytes;
  console.started = Clock::now();
}

bool ProgressShown() { return console.verbosity != Verbosity::Quiet && console.terminal(); }

void ShowProgressBytes(uint64_t doneBytes) {
  const uint64_t total = console.totalBytes;
  if (total == 0 || !ProgressShown()) return;
  const uint64_t done = doneBytes < total ? doneBytes : total;
  // In two steps: bytes times 100 could pass 64 bits only beyond 10^17 bytes, but stay safe.
  const uint32_t percent = done > UINT64_MAX / 100 ? uint32_t(done / (total / 100)) : uint32_t(done * 100 / total);
  console.showProgress(percent);
}

void ShowEntryLine(const char* text) {
  console.clearProgress();
  fprintf(stderr, "%s\n", ShownText(text).c_str());
}

void ShowSummary(uint32_t entries, uint64_t bytesIn, uint64_t bytesOut, bool archiveIsInput) {
  if (console.verbosity == Verbosity::Quiet || (console.verbosity == Verbosity::Normal && !console.terminal())) return;
  console.clearProgress();
  const double seconds = std::chrono::duration<double>(Clock::now() - console.started).count();
  fprintf(stderr, "%s\n", SummaryText(entries, bytesIn, bytesOut, archiveIsInput, seconds).c_str());
}

int FinishRun() {
  console.clearProgress();
  SfxSession& s = Session();
  // A fatal case ends the run its own way: outputs deleted, the stop code itself.
  if (RunStopped(s)) return int(EndStoppedRun(s));
  int code = int(CurrentExitCode(s));
  if (code == 0 && s.runState != RunState::Running) code = int(ExitCode::Cancelled);
  return code;
}

}  // namespace qiz
