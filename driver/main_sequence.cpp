#include "driver/main_sequence.h"

#include <cstdio>
#include <cstring>

#include "crypto/password_cipher.h"
#include "driver/command_line.h"
#include "driver/run_end.h"
#include "driver/script.h"
#include "driver/setup_actions.h"
#include "driver/sfx_session.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/memory_wipe.h"
#include "platform/message_text.h"
#include "platform/process.h"
#include "platform/run_log.h"
#include "platform/text.h"
#include "platform/user_interface.h"

namespace qiz {

ExitCode RunSetupPassAfterDialog(SfxSession& session, ScriptHost& host) {
  if (session.runState != RunState::Running || session.errorCount != 0) return ExitCode::Ok;
  if (session.extractOnly || session.skipSetup) return ExitCode::Ok;
  return RunScriptPass(session, host, PhaseSetup);
}

void BuildUsageText(char* out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  for (uint32_t id = MsgUsage1; id <= MsgUsage8; ++id) {
    const size_t length = strlen(out);
    FormatText(out + length, size - length, "%s%s", length == 0 ? "" : "\n", LoadMessage(id));
  }
}

namespace {

// The first line of a text file, without its line end, cut at size - 1 characters.
bool ReadFirstLine(const char* path, char* out, size_t size) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  const bool read = fgets(out, static_cast<int>(size), file) != nullptr;
  fclose(file);
  if (!read) {
    out[0] = 0;
    return false;
  }
  out[strcspn(out, "\r\n")] = 0;
  return true;
}

}  // namespace

bool TakeDeploymentPassword(SfxSession& session) {
  char password[MaxPasswordSize] = {};
  bool read = true;
  const char* source = session.passwordFile;
  if (session.passwordFile[0] != 0) {
    read = ReadFirstLine(session.passwordFile, password, sizeof password);
  } else if (session.passwordVariable[0] != 0) {
    source = session.passwordVariable;
    read = GetEnvironmentValue(session.passwordVariable, password, sizeof password);
    // Setup programs started later do not inherit it.
    ClearEnvironmentValue(session.passwordVariable);
  } else {
    return true;
  }
  if (read && password[0] != 0) CopyText(session.password, sizeof session.password, password);
  WipeMemory(password, sizeof password);
  if (session.password[0] != 0) return true;
  char text[MaxPathSize + 256];
  FormatText(text, sizeof text, LoadMessage(MsgPasswordNotRead), source);
  LogError(session, "%s", text);
  RaiseExitCode(session, ExitCode::Fatal);
  // The start dialog does not exist yet: someone at the screen learns it from a box.
  if (!session.unattended && session.userInterface != nullptr)
    session.userInterface->messageBox(LoadMessage(MsgError), text);
  return false;
}

namespace {

// The end of every run that reaches the entry point as a value: the log file gets the code.
uint32_t FinishRun(uint32_t code) {
  CloseRunLog(code);
  return code;
}

// What the setup program waited for said about itself: its non-zero exit code is the run's,
// unless the run has an error of its own.
void TakeSetupExitCode(SfxSession& session) {
  if (session.setupExitCode == 0) return;
  ErrorState& errors = session.errorState;
  if (errors.code == int32_t(ExitCode::Ok)) errors.code = int32_t(session.setupExitCode);
}

}  // namespace

uint32_t RunMainSequence(SfxSession& session, const char* rawCommandLine, StartFrontEnd& frontEnd) {
  LoadLeadByteTable();
  ParseCommandLine(rawCommandLine, session);

  // Setup programs started later inherit the module path as "sfxname".
  if (!GetModulePath(session.modulePath, sizeof session.modulePath)) session.modulePath[0] = 0;
  SetEnvironmentValue("sfxname", session.modulePath);

  frontEnd.prepare(session);
  LoadTranslations(session.messages, session.modulePath);

  if (session.showUsage) {
    char usage[8 * MaxMessageSize + 16];
    BuildUsageText(usage, sizeof usage);
    if (session.userInterface != nullptr) session.userInterface->messageBox(LoadMessage(MsgUsageTitle), usage);
    frontEnd.releaseResources(session);
    return 0;
  }
  if (session.logFile[0] != 0 && !OpenRunLog(session.logFile)) {
    // Asked for and not written: an administrator would look for it in vain.
    char text[MaxPathSize + 256];
    FormatText(text, sizeof text, LoadMessage(MsgLogNotWritten), session.logFile);
    if (!session.unattended && session.userInterface != nullptr)
      session.userInterface->messageBox(LoadMessage(MsgError), text);
    frontEnd.releaseResources(session);
    return uint32_t(ExitCode::CreateFailed);
  }
  if (!TakeDeploymentPassword(session)) {
    frontEnd.releaseResources(session);
    return FinishRun(uint32_t(ExitCode::Fatal));
  }

  // Without its dialog the run did nothing: that must not end with Ok, nor start the setup
  // program.
  if (!frontEnd.runStartDialog(session)) {
    RaiseExitCode(session, ExitCode::Fatal);
    session.runState = RunState::Closing;
  }
  // A fatal case stopped the run: it ends with its own code, its outputs deleted.
  if (RunStopped(session)) {
    frontEnd.destroyViews(session);
    const uint32_t code = EndStoppedRun(session);
    frontEnd.releaseResources(session);
    session.runState = RunState::Closing;
    return FinishRun(code);
  }
  session.dialogOpen = false;

  SfxScriptHost host(session);
  const ExitCode setup = RunSetupPassAfterDialog(session, host);
  if (setup != ExitCode::Ok) {
    LogError(session, "%s", LoadMessage(MsgOutOfMemory));
    session.errorState.code = CombineExitCode(session.errorState.code, setup);
  }

  TakeSetupExitCode(session);

  frontEnd.destroyViews(session);
  if (session.tempMode) RemoveTempFolder(session);

  WipeMemory(session.password, sizeof session.password);
  WipeKeyCache();
  if (session.scriptLength > 0) {
    FreeMemory(session.scriptText);
    session.scriptText = nullptr;
    session.scriptLength = 0;
  }
  frontEnd.releaseResources(session);

  // A run stopped by the user with nothing else recorded ends with Cancelled.
  ErrorState& errors = session.errorState;
  if (errors.code == int32_t(ExitCode::Ok) && session.runState != RunState::Running) {
    errors.code = CombineExitCode(errors.code, ExitCode::Cancelled);
  }
  session.runState = RunState::Closing;
  return FinishRun(static_cast<uint32_t>(errors.code));
}

}  // namespace qiz
