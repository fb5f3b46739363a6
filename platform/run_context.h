// The part of a run that the error-state and user-interface operations read and change: the run
// state, the error count and error state, the password, the replace answers and the installed
// user interface. Its owner (the stub's run record, a qiz command, a test) creates one per run
// and hands it down the extraction path; two runs in one process keep their state apart. A new
// one is value-initialised (`RunContext run{}`): all zero is a run that goes on without errors.
#pragma once
#include <cstdint>

#include "platform/error_state.h"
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
  UserInterface* userInterface;  // not owned; null: lines are lost, prompts cancel
};

}  // namespace qiz
