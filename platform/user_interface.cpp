#include "platform/user_interface.h"

#include <cstdarg>
#include <cstring>

#include "platform/memory_wipe.h"
#include "platform/message_text.h"
#include "platform/paths.h"
#include "platform/run_context.h"
#include "platform/text.h"

namespace qiz {

namespace {

UserInterface* Ui() { return CurrentRun().userInterface; }

void LogLine(const char* text, bool error) {
  if (UserInterface* ui = Ui()) ui->logLine(text, error);
}

}  // namespace

void LogText(const char* text) { LogLine(text, false); }

void LogMessage(const char* format, ...) {
  char text[MaxPathSize];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof(text), format, args);
  va_end(args);
  LogLine(text, false);
}

void LogError(const char* format, ...) {
  if (format == nullptr) {
    CurrentRun().errorCount++;
    return;
  }
  if (format[0] == 0) return;
  char text[MaxPathSize];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof(text), format, args);
  va_end(args);
  LogLine(text, true);
  CurrentRun().errorCount++;
}

bool ShowExtracting(const char* name, bool skipping) {
  LogMessage(LoadMessage(skipping ? MsgSkipping : MsgExtracting), name);
  PumpMessage();
  return CurrentRun().runState == RunState::Running;
}

uint32_t ProgressPercent(uint64_t total, uint64_t done) {
  uint32_t t = uint32_t(total);
  uint32_t d = uint32_t(done);
  if (d > 1000000) {
    d >>= 8;
    t >>= 8;
  }
  if (t == 0) return 0;
  if (d > t) return 100;
  return uint32_t(uint64_t(d) * 100 / t);
}

void UpdateProgress(uint64_t total, uint64_t done) {
  if (UserInterface* ui = Ui()) ui->showProgress(ProgressPercent(total, done));
  PumpMessage();
}

void PumpMessage() {
  if (UserInterface* ui = Ui()) ui->pumpMessage();
}

bool AskPassword(int32_t kind, const char* displayName, char* output) {
  RunContext& s = CurrentRun();
  if (s.password[0] == 0) {
    char typed[MaxPasswordSize] = {};
    UserInterface* ui = Ui();
    if (ui != nullptr && ui->passwordPrompt(kind, displayName, typed, sizeof(typed))) {
      CopyText(s.password, sizeof(s.password), typed);
    } else {
      output[0] = 0;
      s.runState = RunState::UserBreak;
      WipeMemory(typed, sizeof(typed));
      return false;
    }
    WipeMemory(typed, sizeof(typed));
  }
  CopyText(output, MaxPasswordSize, s.password);
  return output[0] != 0;
}

int32_t AskNextVolume(char* volumeName) {
  UserInterface* ui = Ui();
  return ui != nullptr ? ui->nextVolumePrompt(volumeName) : 0;
}

int32_t AskNewName(char* name) {
  UserInterface* ui = Ui();
  if (ui == nullptr) return 0;
  char edited[MaxPathSize];
  CopyText(edited, sizeof(edited), name);
  if (ui->renamePrompt(edited) != 1) return 0;
  // The new name is limited to 79 characters.
  CopyText(name, 80, edited);
  return 1;
}

char AskReplace(char* answer, char* name, uint64_t newSize, uint32_t newDosTime) {
  RunContext& s = CurrentRun();
  for (;;) {
    int32_t result;
    if (s.overwriteAll) {
      result = ReplaceYes;
    } else if (s.skipExisting) {
      result = ReplaceNo;
    } else {
      UserInterface* ui = Ui();
      result = ui != nullptr ? ui->replacePrompt(name, newSize, newDosTime) : ReplaceCancel;
    }
    switch (result) {
      case ReplaceYes:
        *answer = 'Y';
        break;
      case ReplaceYesToAll:
        s.overwriteAll = true;
        *answer = 'Y';
        break;
      case ReplaceNo:
        *answer = 'N';
        break;
      case ReplaceNoToAll:
        s.skipExisting = true;
        *answer = 'N';
        break;
      case ReplaceRename:
        if (AskNewName(name) != 1) continue;  // cancelled: ask the replace question again
        *answer = 'R';
        break;
      case ReplaceCancel:
        s.runState = RunState::UserBreak;
        *answer = 'C';
        break;
      default:
        break;  // the prompt could not be shown
    }
    return *answer;
  }
}

void FatalStopWait() {
  RunContext& s = CurrentRun();
  s.closeMode = true;
  s.extracting = false;
  s.fatalStop = true;
  if (UserInterface* ui = Ui()) ui->fatalStopWait();
}

}  // namespace qiz
