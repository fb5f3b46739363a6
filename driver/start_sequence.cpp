#include "driver/start_sequence.h"

#include "driver/script.h"
#include "driver/sfx_session.h"
#include "extract/extractor.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/user_interface.h"
#include "ui/message_table.h"

namespace qiz {

namespace {

void ShowMessageBox(SfxSession& session, const char* message) {
  if (session.userInterface != nullptr) session.userInterface->messageBox(LoadMessage(MsgError), message);
}

bool ReadModuleScript(SfxSession& session) { return ReadScript(session, session.modulePath); }

void ExtractModule(SfxSession& session) { RunExtraction(session.modulePath); }

}  // namespace

WindowlessStart::WindowlessStart() : WindowlessStart(ReadModuleScript, ExtractModule) {}

void WindowlessStart::prepare(SfxSession& /*session*/) {}

void WindowlessStart::destroyViews(SfxSession& /*session*/) {}

void WindowlessStart::releaseResources(SfxSession& /*session*/) {}

bool WindowlessStart::acceptLicense(const char* /*licenseText*/) { return false; }

bool WindowlessStart::runStartDialog(SfxSession& session) {
  SfxScriptHost host(session);
  if (!GetCurrentFolder(session.destination, sizeof session.destination)) session.destination[0] = 0;

  session.logStarted = false;
  if (readScript_ != nullptr) readScript_(session);
  const bool haveScript = session.scriptLength > 0;
  if (haveScript) RunScriptPass(session, host, PhaseInit);

  if (haveScript) {
    RunScriptPass(session, host, PhaseDialog);
    // The text would be shown now; without a window it is only consumed.
    FreeMemory(session.dialogText);
    session.dialogText = nullptr;

    if (session.silentMode != 1) {
      RunScriptPass(session, host, PhaseLicense);
      if (session.licenseText != nullptr) {
        const bool accepted = acceptLicense(session.licenseText);
        FreeMemory(session.licenseText);
        session.licenseText = nullptr;
        if (!accepted) {
          session.runState = RunState::UserBreak;
          return true;
        }
      }
    }
    RunScriptPass(session, host, PhaseTempFolder);
    if (host.dialogEnded()) return true;
  }
  if (session.runState == RunState::Running) install(session, host);
  return true;
}

void WindowlessStart::install(SfxSession& session, SfxScriptHost& host) {
  MakeFolderPath(session.destination, nullptr, false);
  if (!SetCurrentFolder(session.destination, nullptr)) {
    char message[2 * MaxPathSize];
    FormatText(message, sizeof message, "\"%s\"\n%s", session.destination, LoadMessage(MsgFolderNotAccessible));
    RaiseExitCode(ExitCode::Warning);
    ShowMessageBox(session, message);
    session.errorCount++;
    return;
  }
  StoreSavePath(session, session.destination);
  session.extracting = true;
  RunScriptPass(session, host, PhasePresetup);
  RunScriptPass(session, host, PhaseDelete);
  if (runExtraction_ != nullptr) runExtraction_(session);
  if (RunStopped()) return;  // a fatal case: the main sequence ends the run
  RunScriptPass(session, host, PhaseShortcut);
  session.extracting = false;

  if (session.errorCount > 0) {
    session.closeMode = true;
    ShowMessageBox(session, LoadMessage(SummaryMessageId(session.errorState.code)));
  }
}

}  // namespace qiz
