/*
 * Bridges a run's logging, progress and prompts to the optional user interface held in the
 * RunContext. Every function works without an interface: log lines still reach the run log,
 * progress is dropped and prompts take their cancel or zero answers. The password functions keep
 * one password for the run in run.password, wipe every typed copy and count tries, so
 * AskPasswordAgain stops after MaxPasswordTries and ConfirmPassword ends re-asking. Replace
 * answers can become standing choices, overwriteAll or skipExisting, for the rest of the run.
 */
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

UserInterface* Ui(RunContext& run) { return run.userInterface; }

void LogLine(RunContext& run, const char* text, bool error) {
  WriteRunLog(text, error);
  if (UserInterface* ui = Ui(run)) ui->logLine(text, error);
}

}  // namespace

void LogText(RunContext& run, const char* text) { LogLine(run, text, false); }

void LogMessage(RunContext& run, const char* format, ...) {
  char text[MaxPathSize];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof(text), format, args);
  va_end(args);
  LogLine(run, text, false);
}

void LogError(RunContext& run, const char* format, ...) {
  // A null format counts an error without logging a line; an empty format neither logs nor counts.
  if (format == nullptr) {
    run.errorCount++;
    return;
  }
  if (format[0] == 0) return;
  char text[MaxPathSize];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof(text), format, args);
  va_end(args);
  LogLine(run, text, true);
  run.errorCount++;
}

bool ShowExtracting(RunContext& run, const char* name, bool skipping) {
  LogMessage(run, LoadMessage(skipping ? MsgSkipping : MsgExtracting), name);
  PumpMessage(run);
  // The state is read after PumpMessage, so a change made while the interface is pumped already
  // makes this call return false.
  return run.runState == RunState::Running;
}

void CurrentFileText(uint32_t number, uint32_t count, const char* name, char* out, size_t size) {
  // Without a count, or with a number beyond it, only the name is shown: number 3 of count 2 falls
  // back to the plain extracting message.
  if (count == 0 || number > count) {
    FormatText(out, size, LoadMessage(MsgExtracting), name);
  } else {
    FormatText(out, size, LoadMessage(MsgFileOfFiles), unsigned(number), unsigned(count), name);
  }
}

void ShowCurrentFile(RunContext& run, uint32_t number, uint32_t count, const char* name) {
  UserInterface* ui = Ui(run);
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

void UpdateProgress(RunContext& run, uint64_t total, uint64_t done) {
  if (UserInterface* ui = Ui(run)) ui->showProgress(ProgressPercent(total, done));
  PumpMessage(run);
}

void PumpMessage(RunContext& run) {
  if (UserInterface* ui = Ui(run)) ui->pumpMessage();
}

bool AskPassword(RunContext& run, int32_t kind, const char* displayName, char* output) {
  if (run.password[0] == 0 && run.unattended) {
    // Nobody can type it: the run fails with the reason in the log.
    output[0] = 0;
    LogError(run, "%s", LoadMessage(MsgPasswordNotGiven));
    RaiseExitCode(run, ExitCode::Fatal);
    return false;
  }
  if (run.password[0] == 0) {
    char typed[MaxPasswordSize] = {};
    UserInterface* ui = Ui(run);
    if (ui != nullptr && ui->passwordPrompt(kind, displayName, typed, sizeof(typed))) {
      CopyText(run.password, sizeof(run.password), typed);
      run.passwordTyped = true;
      // Tries start at 1 for the first typed password, so AskPasswordAgain allows MaxPasswordTries
      // - 1 more.
      run.passwordTries = 1;
    } else {
      output[0] = 0;
      run.runState = RunState::UserBreak;
      WipeMemory(typed, sizeof(typed));
      return false;
    }
    WipeMemory(typed, sizeof(typed));
  }
  // output must hold MaxPasswordSize bytes; a password set before the call is passed on with no
  // prompt.
  CopyText(output, MaxPasswordSize, run.password);
  return output[0] != 0;
}

PasswordAgain AskPasswordAgain(RunContext& run, int32_t kind, const char* displayName, char* output) {
  // Only an interactively typed, not yet confirmed password is asked again; a password given up
  // front gets no second try.
  if (!run.passwordTyped || run.unattended || run.passwordConfirmed) return PasswordAgain::NotAsked;
  if (run.passwordTries >= MaxPasswordTries) return PasswordAgain::TriesUsedUp;
  // The wrong password is wiped before the prompt, so after a cancel run.password is empty and a
  // later AskPassword prompts anew.
  WipeMemory(run.password, sizeof(run.password));
  char wrongFor[MaxPathSize];
  FormatText(wrongFor, sizeof(wrongFor), LoadMessage(MsgWrongPassword), displayName);
  char typed[MaxPasswordSize] = {};
  UserInterface* ui = Ui(run);
  // An empty answer counts as cancelling, like a prompt that returns false or no interface at all.
  const bool given = ui != nullptr && ui->passwordPrompt(kind, wrongFor, typed, sizeof(typed)) && typed[0] != 0;
  if (!given) {
    WipeMemory(typed, sizeof(typed));
    output[0] = 0;
    run.runState = RunState::UserBreak;
    return PasswordAgain::Cancelled;
  }
  run.passwordTries++;
  CopyText(run.password, sizeof(run.password), typed);
  WipeMemory(typed, sizeof(typed));
  CopyText(output, MaxPasswordSize, run.password);
  return PasswordAgain::Typed;
}

void ConfirmPassword(RunContext& run) { run.passwordConfirmed = true; }

bool PasswordConfirmed(RunContext& run) { return run.passwordConfirmed; }

int32_t AskNextVolume(RunContext& run, char* volumeName) {
  // An unattended run never waits for another volume; 0 is the answer.
  if (run.unattended) return 0;
  UserInterface* ui = Ui(run);
  return ui != nullptr ? ui->nextVolumePrompt(volumeName) : 0;
}

int32_t AskNewName(RunContext& run, char* name) {
  UserInterface* ui = Ui(run);
  if (ui == nullptr) return 0;
  char edited[MaxPathSize];
  CopyText(edited, sizeof(edited), name);
  if (ui->renamePrompt(edited) != 1) return 0;
  // The new name is limited to 79 characters.
  CopyText(name, 80, edited);
  return 1;
}

char AskReplace(RunContext& run, char* answer, char* name, uint64_t newSize, uint32_t newDosTime) {
  // The loop repeats only after a cancelled rename; every other result returns at once.
  for (;;) {
    int32_t result;
    // Standing choices win over unattended mode and the prompt, overwriteAll before skipExisting.
    if (run.overwriteAll) {
      result = ReplaceYes;
    } else if (run.skipExisting) {
      result = ReplaceNo;
    } else if (run.unattended) {
      result = ReplaceYes;  // an unattended run installs over what is there, as Overwrite does
    } else {
      UserInterface* ui = Ui(run);
      // Without an interface the result is Cancel, which ends the run as a user break.
      result = ui != nullptr ? ui->replacePrompt(name, newSize, newDosTime) : ReplaceCancel;
    }
    switch (result) {
      case ReplaceYes:
        *answer = 'Y';
        break;
      case ReplaceYesToAll:
        run.overwriteAll = true;
        *answer = 'Y';
        break;
      case ReplaceNo:
        *answer = 'N';
        break;
      case ReplaceNoToAll:
        run.skipExisting = true;
        *answer = 'N';
        break;
      case ReplaceRename:
        if (AskNewName(run, name) != 1) continue;  // cancelled: ask the replace question again
        *answer = 'R';
        break;
      case ReplaceCancel:
        run.runState = RunState::UserBreak;
        *answer = 'C';
        break;
      default:
        break;  // the prompt could not be shown
    }
    // For an unknown result *answer is unchanged, so the value the caller put there is returned.
    return *answer;
  }
}

void FatalStopWait(RunContext& run) {
  // The flags are set before the interface waits, so the run is already marked as stopped while it
  // does.
  run.closeMode = true;
  run.extracting = false;
  run.fatalStop = true;
  if (UserInterface* ui = Ui(run)) ui->fatalStopWait();
}

}  // namespace qiz
