/*
 * Drives the start dialog through a StartDialogPort, keeping its state in Session(): extracting,
 * closeMode, fatalStop, runState and errorCount. onInit reads the script and runs the init pass.
 * It then shows the introduction unless something was already logged, and runs the dialog pass,
 * the license and the temp-folder pass. Depending on silentMode, it then starts Install. onInstall
 * either closes or prepares the destination, runs the set-up passes, the extraction and the
 * shortcuts, then summarise ends the dialog or leaves it open as a log. fatalStopWait pumps
 * messages until onInstall or onCancel sets runState to Closing.
 */
#include "ui/start_dialog_flow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/sfx_session.h"
#include "platform/error_state.h"
#include "platform/text.h"
#include "ui/message_table.h"

namespace qiz {

void BuildIntroduction(char* out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  // Each text is appended after a blank; snprintf cuts the last one when the buffer is full.
  for (uint32_t id = MsgIntroInstall; id <= MsgIntroCreate2; ++id) {
    size_t length = strlen(out);
    snprintf(out + length, size - length, " %s", LoadMessage(id));
  }
}

void StartDialogFlow::onInit() {
  SfxSession& session = Session();
  session.startDialog = port_.window();
  session.messageOwner = port_.window();
  port_.showIconAndBitmap();
  port_.prepareTextArea();

  char folder[MaxPathSize];
  port_.currentFolder(folder, sizeof folder);
  port_.setDestination(folder);

  session.logStarted = false;
  port_.readScript();
  // Without a script, no pass, license dialog or dialog text takes place.
  const bool haveScript = session.scriptLength > 0;
  if (haveScript) port_.runPass(PhaseInit);

  // A message written while the comment was read (a damaged comment) stays in view instead.
  if (!session.logStarted) {
    char intro[6 * 256 + 8];
    BuildIntroduction(intro, sizeof intro);
    if (session.silentMode == 0) port_.showText(intro);
  }

  if (haveScript) {
    port_.runPass(PhaseDialog);
    if (session.dialogText != nullptr) {
      if (session.silentMode == 0) port_.showText(session.dialogText);
      free(session.dialogText);
      session.dialogText = nullptr;
    }
    // silentMode 1 skips the license dialog; a declined license ends the dialog with result 1 and
    // runState UserBreak.
    if (session.silentMode != 1 && !port_.runLicenseDialog()) {
      session.runState = RunState::UserBreak;
      port_.endDialog(1);
      return;
    }
    port_.runPass(PhaseTempFolder);
  }

  if (session.silentMode == 2) port_.enableControl(StartDestination, false);
  if (session.tempMode) {
    port_.enableControl(StartBrowse, false);
    port_.enableControl(StartDestination, false);
  }
  // silentMode 1 extracts inside onInit, before the dialog shows; silentMode 2 posts Install, so
  // the dialog appears with the destination locked.
  if (session.silentMode != 0 && session.runState == RunState::Running) {
    if (session.silentMode == 1) {
      port_.sendInstall();  // the whole extraction runs before the dialog is ever shown
    } else {
      port_.postInstall();
    }
  }
  if (session.fatalStop) port_.setControlText(StartInstall, LoadMessage(MsgClose));
}

void StartDialogFlow::onInstall() {
  SfxSession& session = Session();
  // An Install that arrives through the message pump while extracting must not start a second,
  // nested run.
  if (session.extracting) return;
  char destination[MaxPathSize];
  port_.getDestination(destination, sizeof destination);

  // After a summary with errors, Install means Close.
  if (session.closeMode) {
    if (session.fatalStop) session.runState = RunState::Closing;
    port_.endDialog(1);
    return;
  }
  if (session.fatalStop) {
    session.runState = RunState::Closing;
    summarise();
    return;
  }

  // The text area is cleared only when no error has been logged, so earlier error messages remain
  // readable.
  port_.focusTextArea(session.errorCount == 0);
  port_.makeFolderPath(destination);
  if (!port_.setCurrentFolder(destination)) {
    char message[MaxPathSize + 256];
    // Shows the quoted folder on its own line, followed by the message text.
    snprintf(message, sizeof message, "\"%s\"\n%s", destination, LoadMessage(MsgFolderNotAccessible));
    RaiseExitCode(ExitCode::Warning);
    port_.messageBox(LoadMessage(MsgError), message);
    session.errorCount++;
    port_.endDialog(0);
    return;
  }

  port_.storeSavePath(destination);
  session.extracting = true;
  port_.enableControl(StartBrowse, false);
  port_.enableControl(StartDestination, false);
  port_.enableControl(StartInstall, false);

  port_.runPass(PhasePresetup);
  port_.runPass(PhaseDelete);
  port_.runExtraction();
  // Shortcuts of a run the user stopped would point at files that were never extracted.
  if (session.runState == RunState::Running) port_.runPass(PhaseShortcut);

  port_.enableControl(StartInstall, true);
  session.extracting = false;
  summarise();
}

void StartDialogFlow::summarise() {
  SfxSession& session = Session();
  if (session.errorCount == 0) {
    port_.endDialog(1);
    return;
  }
  // The dialog stays open so that the log can be read; Install now means Close.
  session.closeMode = true;
  port_.setControlText(StartInstall, LoadMessage(MsgClose));
  // The summary text is chosen by the highest exit code raised during the run.
  uint32_t id = SummaryMessageId(static_cast<int32_t>(CurrentExitCode()));
  char text[MessageTextLimit + 1];
  CopyText(text, sizeof text, LoadMessage(id));
  port_.messageBox(LoadMessage(MsgError), text);
}

void StartDialogFlow::onCancel() {
  SfxSession& session = Session();
  // Cancel during extraction sets UserBreak, which runExtraction is left to notice; onInstall then
  // skips shortcuts and summarises.
  if (session.extracting) session.runState = RunState::UserBreak;
  // With errors already in the log, Cancel only stops the extraction; the summary follows.
  if (!session.extracting || session.errorCount == 0) {
    session.runState = RunState::Closing;
    port_.endDialog(0);
  }
}

void StartDialogFlow::onBrowse() {
  char path[MaxPathSize] = "";
  if (port_.browseForFolder(LoadMessage(MsgSelectFolder), path, sizeof path)) {
    port_.setDestination(path);
  }
}

void StartDialogFlow::fatalStopWait() {
  SfxSession& session = Session();
  session.closeMode = true;
  if (session.startDialog != nullptr) port_.setControlText(StartInstall, LoadMessage(MsgClose));
  session.extracting = false;
  session.fatalStop = true;
  if (session.startDialog != nullptr) {
    port_.showWindow();
    // Nothing to read: close at once.
    if (session.scriptLength == 0 && !session.logStarted) port_.sendInstall();
    while (session.runState != RunState::Closing) port_.waitMessage();
  }
  // The temp folder is removed only after the wait, once the dialog no longer needs it.
  if (session.tempMode) port_.removeTempFolder();
}

}  // namespace qiz
