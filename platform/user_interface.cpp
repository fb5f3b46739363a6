#include "platform/user_interface.h"

#include <cstdarg>
#include <cstring>

#include "platform/memory_wipe.h"
#include "platform/message_text.h"
#include "platform/paths.h"
#include "platform/run_context.h"
#include "platform/run_log.h"
#include "platform/text.h"

namespace qiz {

namespace {

UserInterface* Ui() { return CurrentRun().userInterface; }

void LogLine(const char* text, bool error) {
  WriteRunLog(text, error);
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

void CurrentFileText(uint32_t number, uint32_t count, const char* name, char* out, size_t size) {
  if (count == 0 || number > count) {
    FormatText(out, size, LoadMessage(MsgExtracting), name);
  } else {
    FormatText(out, size, LoadMessage(MsgFileOfFiles), unsigned(number), unsigned(count), name);
  }
}

void ShowCurrentFile(uint32_t number, uint32_t count, const char* name) {
  UserInterface* ui = Ui();
  if (ui == nullptr) return;
  char text[MaxPathSize];
  CurrentFileText(number, count, name, text, sizeof(text));
  ui->showCurrentFile(text);
}

uint32_t ProgressPercent(uint64_t total, uint64_t done) {
  if (total == 0) return 0;
  if (done >= total) return 100;
  // done < total: done * 100 fits in 64 bits below 2^57; above, both sides lose the same bits.
  while (total >= (uint64_t(1) << 57)) {
    total >>= 8;
    done >>= 8;
  }
  // Short of the total it never shows 100, whatever the lost bits made of it.
  const uint64_t percent = done * 100 / total;
  return percent >= 100 ? 99 : uint32_t(percent);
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
  if (s.password[0] == 0 && s.unattended) {
    // Nobody can type it: the run fails with the reason in the log.
    output[0] = 0;
    LogError("%s", LoadMessage(MsgPasswordNotGiven));
    RaiseExitCode(ExitCode::Fatal);
    return false;
  }
  if (s.password[0] == 0) {
    char typed[MaxPasswordSize] = {};
    UserInterface* ui = Ui();
    if (ui != nullptr && ui->passwordPrompt(kind, displayName, typed, sizeof(typed))) {
      CopyText(s.password, sizeof(s.password), typed);
      s.passwordTyped = true;
      s.passwordTries = 1;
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

PasswordAgain AskPasswordAgain(int32_t kind, const char* displayName, char* output) {
  RunContext& s = CurrentRun();
  if (!s.passwordTyped || s.unattended || s.passwordConfirmed) return PasswordAgain::NotAsked;
  if (s.passwordTries >= MaxPasswordTries) return PasswordAgain::TriesUsedUp;
  WipeMemory(s.password, sizeof(s.password));
  char wrongFor[MaxPathSize];
  FormatText(wrongFor, sizeof(wrongFor), LoadMessage(MsgWrongPassword), displayName);
  char typed[MaxPasswordSize] = {};
  UserInterface* ui = Ui();
  const bool given = ui != nullptr && ui->passwordPrompt(kind, wrongFor, typed, sizeof(typed)) && typed[0] != 0;
  if (!given) {
    WipeMemory(typed, sizeof(typed));
    output[0] = 0;
    s.runState = RunState::UserBreak;
    return PasswordAgain::Cancelled;
  }
  s.passwordTries++;
  CopyText(s.password, sizeof(s.password), typed);
  WipeMemory(typed, sizeof(typed));
  CopyText(output, MaxPasswordSize, s.password);
  return PasswordAgain::Typed;
}

void ConfirmPassword() { CurrentRun().passwordConfirmed = true; }

bool PasswordConfirmed() { return CurrentRun().passwordConfirmed; }

int32_t AskNextVolume(char* volumeName) {
  if (CurrentRun().unattended) return 0;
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
    } else if (s.unattended) {
      result = ReplaceYes;  // an unattended run installs over what is there, as Overwrite does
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
