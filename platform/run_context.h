// The part of a run that the platform layer's shared operations read and change: the run state,
// the error count and error state, the password, the replace answers, the lead-byte table, the
// loaded translations and the installed user interface. The run record of the program above
// (SfxSession) is one; it installs itself here, so the platform layer never includes it.
#pragma once
#include <cstdint>

#include "platform/error_state.h"
#include "platform/message_text.h"
#include "platform/text.h"

namespace qiz {

class UserInterface;

enum class RunState : int32_t {
  Running = 0,
  UserBreak = 1,
  Closing = 2,
};

struct RunContext {
  RunState runState;
  int32_t errorCount;
  bool extracting;
  bool closeMode;
  bool fatalStop;
  bool skipExisting;
  bool overwriteAll;
  // Nobody is there to answer (silent switch of the command line): no prompt or box is shown;
  // a question that needs an answer fails the run instead, through its exit code and the log.
  bool unattended;
  uint32_t failureCauses;  // FailureCause bits met so far (error_state.h)
  char password[MaxPasswordSize];
  // The password was typed into the prompt (not given by a switch or the caller), how many times
  // it has been typed, and whether a check value has accepted it yet.
  bool passwordTyped;
  int32_t passwordTries;
  bool passwordConfirmed;
  ErrorState errorState;
  MessageTable messages;
  LeadByteTable leadBytes;
  UserInterface* userInterface;  // not owned; null: lines are lost, prompts cancel
};

// Makes `run` the context the platform operations use (the program's run record, installed once
// before anything runs).
void InstallRunContext(RunContext* run);
// The installed context.
RunContext& CurrentRun();

}  // namespace qiz
