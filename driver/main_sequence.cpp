#include "driver/main_sequence.h"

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
#include "platform/text.h"
#include "platform/user_interface.h"

namespace qiz {

ExitCode RunSetupPassAfterDialog(SfxSession& session, ScriptHost& host) {
  if (session.runState != RunState::Running || session.errorCount != 0) return ExitCode::Ok;
  return RunScriptPass(session, host, PhaseSetup);
}

uint32_t RunMainSequence(SfxSession& session, const char* rawCommandLine, StartFrontEnd& frontEnd) {
  BuildLeadByteTable(session.leadBytes);
  ParseCommandLine(rawCommandLine, session);

  // Setup programs started later inherit the module path as "sfxname".
  if (!GetModulePath(session.modulePath, sizeof session.modulePath)) session.modulePath[0] = 0;
  SetEnvironmentValue("sfxname", session.modulePath);

  frontEnd.prepare(session);
  LoadTranslations(session.messages, session.modulePath);

  // Without its dialog the run did nothing: that must not end with Ok, nor start the setup
  // program.
  if (!frontEnd.runStartDialog(session)) {
    RaiseExitCode(ExitCode::Fatal);
    session.runState = RunState::Closing;
  }
  // A fatal case stopped the run: it ends with its own code, its outputs deleted.
  if (RunStopped()) {
    frontEnd.destroyViews(session);
    const uint32_t code = EndStoppedRun(session);
    frontEnd.releaseResources(session);
    session.runState = RunState::Closing;
    return code;
  }
  session.startDialog = nullptr;
  session.startView = nullptr;
  session.licenseView = nullptr;

  SfxScriptHost host(session);
  const ExitCode setup = RunSetupPassAfterDialog(session, host);
  if (setup != ExitCode::Ok) {
    LogError("%s", LoadMessage(MsgOutOfMemory));
    session.errorState.code = CombineExitCode(session.errorState.code, setup);
  }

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
  return static_cast<uint32_t>(errors.code);
}

}  // namespace qiz
