#include "driver/start_sequence.h"

#include <cstdio>
#include <cstring>

#include "driver/sfx_session.h"
#include "extract/extractor.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/message_text.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/user_interface.h"

namespace qiz {

void BuildIntroduction(char* out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  for (uint32_t id = MsgIntroInstall; id <= MsgIntroCreate2; ++id) {
    size_t length = strlen(out);
    FormatText(out + length, size - length, " %s", LoadMessage(id));
  }
}

void ChosenDestination(const char* chosen, const char* scriptPath, char* out, size_t size) {
  CopyText(out, size, chosen);
  char product[MaxPathSize];
  CopyText(product, sizeof product, scriptPath);
  // "C:\Program Files\Product\" names the same product folder as without the separator.
  while (product[0] != 0 && IsSeparator(static_cast<unsigned char>(*LastCharOf(product)))) {
    product[strlen(product) - 1] = 0;
  }
  const char* name = FileNamePart(product);
  if (name[0] == 0 || IsDriveColon(static_cast<unsigned char>(*LastCharOf(product)))) return;
  char folder[MaxPathSize];
  CopyText(folder, sizeof folder, chosen);
  while (folder[0] != 0 && IsSeparator(static_cast<unsigned char>(*LastCharOf(folder)))) {
    folder[strlen(folder) - 1] = 0;
  }
  if (CompareNoCase(FileNamePart(folder), name) == 0) return;
  const size_t length = strlen(out);
  const bool separator = length > 0 && IsSeparator(static_cast<unsigned char>(*LastCharOf(out)));
  if (length + (separator ? 0 : 1) + strlen(name) + 1 > size) return;  // would not fit: as chosen
  if (!separator) AppendSeparator(out, size, SystemSeparator());
  AppendText(out, size, name);
}

// --- StartSequence ----------------------------------------------------------------------------

bool StartSequence::runPass(ScriptPhase phase, ScriptHost& host) {
  const ExitCode result = RunScriptPass(session_, host, phase);
  if (result == ExitCode::Ok) return true;
  stopOnFatal(result);
  return false;
}

void StartSequence::stopOnFatal(ExitCode code) {
  // Written even when a cancel is pending: the reason for the end must be visible.
  if (code == ExitCode::OutOfMemory) LogError(session_, "%s", LoadMessage(MsgOutOfMemory));
  session_.errorState.code = CombineExitCode(session_.errorState.code, code);
  fatalStopWait();
}

void StartSequence::onInit() {
  session_.dialogOpen = true;
  port_.showIconAndBitmap();
  port_.prepareTextArea();

  char folder[MaxPathSize];
  port_.currentFolder(folder, sizeof folder);
  port_.setDestination(folder);

  session_.logStarted = false;
  if (port_.readScript() == ScriptRead::OutOfMemory) {
    stopOnFatal(ExitCode::OutOfMemory);
    return;
  }
  const bool haveScript = session_.scriptLength > 0;
  if (haveScript && !runPass(PhaseInit, port_.scriptHost())) return;

  // A message written while the comment was read (a damaged comment) stays in view instead.
  if (!session_.logStarted) {
    char intro[6 * 256 + 8];
    BuildIntroduction(intro, sizeof intro);
    if (session_.silentMode == 0) port_.showText(intro);
  }

  // With encrypted headers the script itself is encrypted: the password was asked for and
  // checked against the first header while it was read. When every try failed, Install could
  // only fail: the dialog shows why, with Close and the summary, and nothing is installed.
  if (session_.failureCauses & FailureWrongPassword) {
    port_.enableControl(StartControl::Destination, false);
    port_.enableControl(StartControl::Browse, false);
    summarise();
    return;
  }

  if (haveScript) {
    if (!runPass(PhaseDialog, port_.scriptHost())) return;
    if (session_.dialogText != nullptr) {
      if (session_.silentMode == 0) port_.showText(session_.dialogText);
      FreeMemory(session_.dialogText);
      session_.dialogText = nullptr;
    }
    // Nobody is there to read a license in an unattended run: the command line's silent
    // switch accepts it, as silent mode 1 does.
    if (session_.silentMode != 1 && !session_.unattended && !port_.runLicenseDialog()) {
      session_.runState = RunState::UserBreak;
      port_.endDialog(1);
      return;
    }
    if (session_.fatalStop) return;  // the license pass ran out of memory
    if (!runPass(PhaseTempFolder, port_.scriptHost())) return;
  }

  applyDestinationOverride();
  if (session_.silentMode == 2) port_.enableControl(StartControl::Destination, false);
  if (session_.tempMode) {
    port_.enableControl(StartControl::Browse, false);
    port_.enableControl(StartControl::Destination, false);
  }
  if (session_.silentMode != 0 && session_.runState == RunState::Running) {
    if (session_.silentMode == 1) {
      port_.sendInstall();  // the whole extraction runs before the dialog is ever shown
    } else {
      port_.postInstall();
    }
  }
  if (session_.fatalStop) port_.setControlText(StartControl::Install, LoadMessage(MsgClose));
}

bool StartSequence::runLicensePass(ScriptHost& licenseHost) {
  if (!runPass(PhaseLicense, licenseHost)) return false;
  return session_.licenseText != nullptr;
}

void StartSequence::onInstall() {
  // An Install that arrives through the message pump while extracting must not start a second,
  // nested run.
  if (session_.extracting) return;
  if (session_.finishMode) {
    finish();
    return;
  }
  char destination[MaxPathSize];
  port_.getDestination(destination, sizeof destination);

  if (session_.closeMode) {
    if (session_.fatalStop) session_.runState = RunState::Closing;
    port_.endDialog(1);
    return;
  }
  if (session_.fatalStop) {
    session_.runState = RunState::Closing;
    summarise();
    return;
  }

  // A destination this run makes (with any missing folders above it) is this run's output too:
  // a failed or cancelled run removes it again when nothing else is inside.
  char before[MaxPathSize];
  port_.currentFolder(before, sizeof before);
  const uint32_t madeLevels = missingFolderLevels(destination);
  const int32_t errorsBefore = session_.errorCount;
  port_.makeFolderPath(destination);
  if (!port_.setCurrentFolder(destination)) {
    if (askDestinationAgain(destination)) return;
    char message[MaxPathSize + 256];
    FormatText(message, sizeof message, "\"%s\"\n%s", destination, LoadMessage(MsgFolderNotAccessible));
    session_.errorState.code = CombineExitCode(session_.errorState.code, ExitCode::Warning);
    port_.messageBox(LoadMessage(MsgError), message);
    session_.errorCount++;
    port_.endDialog(0);
    return;
  }

  // Cleared only now: a folder the user has to correct leaves the introduction in view.
  port_.focusTextArea(session_.errorCount == 0);
  port_.storeSavePath(destination);
  session_.extracting = true;
  port_.enableControl(StartControl::Browse, false);
  port_.enableControl(StartControl::Destination, false);
  port_.enableControl(StartControl::Install, false);

  // Extract-only (/x) starts no program and makes no shortcut.
  if (!session_.extractOnly && !runPass(PhasePresetup, port_.scriptHost())) return;
  if (!runPass(PhaseDelete, port_.scriptHost())) return;
  port_.runExtraction();
  const bool failed = RunStopped(session_) || session_.runState != RunState::Running || session_.errorCount != errorsBefore;
  // A TempMode folder goes at the end of the run, which finds it as the current folder.
  if (failed && madeLevels > 0 && !session_.tempMode) removeMadeFolders(destination, madeLevels, before);
  // A fatal case stopped the run: the front end's caller ends it (outputs removed, stop code).
  if (RunStopped(session_)) return;
  // Shortcuts of a run the user stopped, or that met errors, would point at files that were
  // never extracted.
  const bool clean = session_.runState == RunState::Running && session_.errorCount == 0;
  if (clean && !session_.extractOnly && !runPass(PhaseShortcut, port_.scriptHost())) return;

  port_.enableControl(StartControl::Install, true);
  session_.extracting = false;
  if (offerFinish(destination)) return;
  summarise();
}

bool StartSequence::offerFinish(const char* destination) {
  // Silent and unattended runs end by themselves; in TempMode the Setup program is the
  // installation and the extracted files go again, so there is nothing to finish on.
  if (!port_.showsFinish() || session_.silentMode != 0 || session_.unattended || session_.tempMode) return false;
  if (session_.errorCount != 0 || session_.runState != RunState::Running) return false;
  session_.finishMode = true;
  LogMessage(session_, LoadMessage(MsgInstalledFiles), unsigned(session_.installedFiles), destination);
  port_.setControlText(StartControl::Install, LoadMessage(MsgFinish));
  port_.enableControl(StartControl::Cancel, false);
  char program[MaxPathSize];
  startOffered_ = !session_.extractOnly && SetupProgramName(session_, program, sizeof program);
  if (startOffered_) {
    char label[MaxPathSize + MessageTextLimit];
    FormatText(label, sizeof label, LoadMessage(MsgStartProgram), program);
    port_.offerStartProgram(label);
  }
  port_.focusControl(StartControl::Install);
  return true;
}

void StartSequence::finish() {
  if (startOffered_ && !port_.startProgramChosen()) session_.skipSetup = true;
  port_.endDialog(1);
}

void StartSequence::summarise() {
  // Unattended, the log file and the exit code tell what happened: nobody reads a box.
  if (session_.errorCount == 0 || session_.unattended) {
    port_.endDialog(1);
    return;
  }
  // The dialog stays open so that the log can be read; Install now means Close.
  session_.closeMode = true;
  port_.setControlText(StartControl::Install, LoadMessage(MsgClose));
  const uint32_t id = SummaryMessageFor(session_.errorState.code, session_.failureCauses);
  char text[MessageTextLimit + 1];
  CopyText(text, sizeof text, LoadMessage(id));
  port_.messageBox(LoadMessage(MsgError), text);
}

void StartSequence::onCancel() {
  // The installation is complete: closing the window is Finish.
  if (session_.finishMode) {
    finish();
    return;
  }
  // A cancel while extracting leaves a part installed: ask first. The extraction waits
  // meanwhile, since this runs inside its message pump.
  if (session_.extracting && session_.runState == RunState::Running && !session_.unattended &&
      !port_.confirm(LoadMessage(MsgCancelInstallation)))
    return;
  if (session_.extracting) session_.runState = RunState::UserBreak;
  // With errors already in the log, Cancel only stops the extraction; the summary follows.
  if (!session_.extracting || session_.errorCount == 0) {
    session_.runState = RunState::Closing;
    port_.endDialog(0);
  }
}

void StartSequence::onBrowse() {
  char path[MaxPathSize] = "";
  port_.getDestination(path, sizeof path);
  if (port_.browseForFolder(LoadMessage(MsgSelectFolder), path, sizeof path)) {
    char destination[MaxPathSize];
    ChosenDestination(path, session_.scriptPath, destination, sizeof destination);
    port_.setDestination(destination);
  }
}

bool StartSequence::askDestinationAgain(const char* destination) {
  // A silent run has nobody to correct the folder.
  if (session_.silentMode != 0 || !port_.canEditDestination()) return false;
  char message[MaxPathSize + 256];
  FormatText(message, sizeof message, "\"%s\"\n%s", destination, LoadMessage(MsgFolderNotAccessible));
  port_.messageBox(LoadMessage(MsgError), message);
  port_.focusDestination();
  return true;
}

namespace {

// `path` without separators at its end ("C:\" and "/" keep theirs).
void WithoutEndSeparators(char* path) {
  size_t length = strlen(path);
  while (length > 1 && IsSeparator(static_cast<unsigned char>(path[length - 1])) &&
         !IsDriveColon(static_cast<unsigned char>(path[length - 2]))) {
    path[--length] = 0;
  }
}

}  // namespace

uint32_t StartSequence::missingFolderLevels(const char* path) {
  char folder[MaxPathSize];
  CopyText(folder, sizeof folder, path);
  WithoutEndSeparators(folder);
  uint32_t levels = 0;
  while (folder[0] != 0 && levels < MaxMadeDestinationLevels && !port_.folderExists(folder)) {
    levels++;
    const size_t length = strlen(folder);
    CutFileNamePart(folder);
    if (strlen(folder) == length) break;  // a root: nothing above it
  }
  return levels;
}

void StartSequence::removeMadeFolders(const char* destination, uint32_t levels, const char* before) {
  port_.setCurrentFolder(before);
  char folder[MaxPathSize];
  CopyText(folder, sizeof folder, destination);
  WithoutEndSeparators(folder);
  for (uint32_t i = 0; i < levels && folder[0] != 0; i++) {
    // Something that was not this run's is inside: it stays, and so do the folders above it.
    if (!port_.removeEmptyFolder(folder)) break;
    CutFileNamePart(folder);
  }
}

bool StartPort::folderExists(const char* path) { return PathExists(path, nullptr); }

bool StartPort::removeEmptyFolder(const char* path) { return RemoveEmptyFolder(path, nullptr); }

bool StartSequence::endsWithoutWaiting() const {
  return session_.unattended || StopCode(session_) == ExitCode::Cancelled;
}

void StartSequence::applyDestinationOverride() {
  if (session_.destinationOverride[0] == 0 || session_.tempMode) return;
  port_.setDestination(session_.destinationOverride);
}

void StartSequence::fatalStopWait() {
  session_.closeMode = true;
  if (session_.dialogOpen) port_.setControlText(StartControl::Install, LoadMessage(MsgClose));
  session_.extracting = false;
  session_.fatalStop = true;
  if (endsWithoutWaiting()) {
    session_.runState = RunState::Closing;
  } else if (session_.dialogOpen) {
    port_.showWindow();
    // Nothing to read: close at once.
    if (session_.scriptLength == 0 && !session_.logStarted) port_.sendInstall();
    while (session_.runState != RunState::Closing) port_.waitMessage();
  }
  if (session_.tempMode) port_.removeTempFolder();
}

// --- WindowlessPort ---------------------------------------------------------------------------

WindowlessPort::WindowlessPort(SfxSession& session)
    : session_(session), sequence_(session, *this), host_(session, *this) {}

void WindowlessPort::run() {
  sequence_.onInit();
  // Nobody presses buttons: Install where the dialog would wait for it, then Close where the
  // summary keeps it open.
  for (int press = 0; press < 2 && !ended_; ++press) sequence_.onInstall();
}

bool WindowlessPort::acceptLicense(const char* /*licenseText*/) { return false; }

void WindowlessPort::setDestination(const char* folder) {
  CopyText(session_.destination, sizeof session_.destination, folder);
}

void WindowlessPort::getDestination(char* out, size_t size) { CopyText(out, size, session_.destination); }

bool WindowlessPort::runLicenseDialog() {
  if (!sequence_.runLicensePass(scriptHost())) return true;
  const bool accepted = acceptLicense(session_.licenseText);
  FreeMemory(session_.licenseText);
  session_.licenseText = nullptr;
  return accepted;
}

void WindowlessPort::messageBox(const char* caption, const char* text) {
  if (session_.unattended) {
    LogError(session_, "%s", text);
    return;
  }
  if (session_.userInterface != nullptr) session_.userInterface->messageBox(caption, text);
}

void WindowlessPort::endDialog(int32_t /*result*/) { ended_ = true; }

void WindowlessPort::sendInstall() { sequence_.onInstall(); }

void WindowlessPort::waitMessage() { session_.runState = RunState::Closing; }

void WindowlessPort::currentFolder(char* out, size_t size) {
  if (!GetCurrentFolder(out, size) && size > 0) out[0] = 0;
}

void WindowlessPort::makeFolderPath(const char* path) { MakeFolderPath(path, nullptr, false); }

bool WindowlessPort::setCurrentFolder(const char* path) { return SetCurrentFolder(path, nullptr); }

void WindowlessPort::storeSavePath(const char* path) { StoreSavePath(session_, path); }

void WindowlessPort::removeTempFolder() { RemoveTempFolder(session_); }

void WindowlessPort::Host::endDialog(int32_t result) {
  SfxScriptHost::endDialog(result);
  port_.endDialog(result);
}

// --- WindowlessStart --------------------------------------------------------------------------

namespace {

ScriptRead ReadModuleScript(SfxSession& session) { return ReadScript(session, session.modulePath); }

void ExtractModule(SfxSession& session) { RunExtraction(session, session.modulePath, &session.installedFiles); }

// The windowless port over the front end's own steps.
class FrontEndPort final : public WindowlessPort {
 public:
  FrontEndPort(SfxSession& session, WindowlessStart& start, WindowlessStart::ScriptReader readScript,
               WindowlessStart::Extraction runExtraction)
      : WindowlessPort(session), start_(start), readScript_(readScript), runExtraction_(runExtraction) {}

  bool acceptLicense(const char* licenseText) override { return start_.acceptLicense(licenseText); }
  ScriptRead readScript() override {
    return readScript_ != nullptr ? readScript_(session_) : ScriptRead::Missing;
  }
  void runExtraction() override {
    if (runExtraction_ != nullptr) runExtraction_(session_);
  }

 private:
  WindowlessStart& start_;
  WindowlessStart::ScriptReader readScript_;
  WindowlessStart::Extraction runExtraction_;
};

}  // namespace

WindowlessStart::WindowlessStart() : WindowlessStart(ReadModuleScript, ExtractModule) {}

void WindowlessStart::prepare(SfxSession& /*session*/) {}

void WindowlessStart::destroyViews(SfxSession& /*session*/) {}

void WindowlessStart::releaseResources(SfxSession& /*session*/) {}

bool WindowlessStart::acceptLicense(const char* /*licenseText*/) { return false; }

bool WindowlessStart::runStartDialog(SfxSession& session) {
  FrontEndPort port(session, *this, readScript_, runExtraction_);
  port.run();
  return true;
}

}  // namespace qiz
