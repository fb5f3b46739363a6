/*
 * Carries out an installer script's side effects on the real machine: starting setup programs,
 * deleting what a Delete value names, removing the temporary folder, remembering the destination
 * and creating shortcuts. PrepareSetupCommand splits a command and the command tail into the file
 * to start and its parameters. StartSetupLaunch starts the program, can wait for it with the
 * dialog hidden, reports the outcome back to the host, and pauses afterwards. SfxScriptHost is the
 * live script host: its queries go to the platform, and its setters write into the session it
 * holds. Deletions must pass IsSafeDeleteValue and then touch only matches that resolve below the
 * folder.
 */
#include "driver/setup_actions.h"

#include <cstring>
#include <memory>
#include <new>

#include "driver/sfx_session.h"
#include "platform/error_state.h"
#include "platform/message_text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/setup_services.h"
#include "platform/text.h"
#include "platform/user_interface.h"

namespace qiz {

namespace {

// True only for a non-empty text whose last character, found by LastCharOf so multi-byte text is
// handled, is a separator.
bool EndsWithSeparator(const char* text) {
  return text[0] != 0 && IsSeparator(static_cast<uint8_t>(*LastCharOf(text)));
}

// `path` lies strictly below `folder` (both full paths); the compare ignores letter case, as
// the Windows file system does.
bool IsBelowFolder(const char* path, const char* folder) {
  const size_t length = strlen(folder);
  if (length == 0 || CompareNoCaseN(path, folder, length) != 0) return false;
  const char* rest = path + length;
  // Without a trailing separator on `folder`, the path must go on with one, so "C:\Apple" is not
  // below "C:\App". With one, the separator was already part of the compared prefix.
  if (!IsSeparator(static_cast<uint8_t>(folder[length - 1]))) {
    if (!IsSeparator(static_cast<uint8_t>(*rest))) return false;
    ++rest;
  }
  // The folder itself, with nothing after it, is not strictly below.
  if (*rest == 0) return false;
  // The rest must not climb back out.
  const char* component = rest;
  // Each component ends at a separator or at the end of the text. Only a whole ".." component
  // refuses, so "sub\..\..\x" is out but "..." is allowed.
  for (const char* p = rest;; p = NextChar(p)) {
    if (*p != 0 && !IsSeparator(static_cast<uint8_t>(*p))) continue;
    if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
    if (*p == 0) return true;
    component = p + 1;
  }
}

}  // namespace

// All fields are cleared first, so a refused command leaves an empty launch.
bool PrepareSetupCommand(const char* command, const char* commandTail, SetupLaunch& launch) {
  launch.command[0] = 0;
  launch.file[0] = 0;
  launch.parameters[0] = 0;
  launch.verb = nullptr;
  launch.presetup = false;
  launch.tempMode = false;
  launch.wait = false;
  if (strlen(command) >= SetupCommandLimit) return false;

  char* text = launch.command;
  CopyText(text, sizeof launch.command, command);
  if (commandTail[0] != 0) {
    if (commandTail[0] != ' ') AppendText(text, sizeof launch.command, " ");
    AppendText(text, sizeof launch.command, commandTail);
  }

  const char* file = text[0] == '"' ? text + 1 : text;
  const char* parameters = nullptr;
  // For `"C:\My App\setup.exe" /q`, the closing quote becomes a space and the split lands there.
  // The file is `C:\My App\setup.exe` and the parameters are ` /q`, keeping the original blank.
  // With no closing quote, the file is everything after the opening quote.
  for (char* p = text; *p != 0; ++p) {
    if (*p == '"') {
      char* close = strchr(p + 1, '"');
      if (close == nullptr) break;  // no closing quote: no parameters
      *close = ' ';
      p = close;
    }
    if (*p == ' ' || p[1] == '/') {
      if (*p == ' ') *p = 0;
      parameters = p + 1;
      break;
    }
  }
  CopyText(launch.file, sizeof launch.file, file);
  if (parameters != nullptr) CopyText(launch.parameters, sizeof launch.parameters, parameters);
  // .inf files are started with the "Install" verb.
  if (HasExtension(launch.file, "inf")) launch.verb = "Install";
  return true;
}

// An .exe never gets a pause. Other files get 200 ms as a pre-setup; otherwise 7000 ms in temp
// mode, else 1000 ms.
uint32_t SetupPauseMilliseconds(const char* file, bool presetup, bool tempMode) {
  if (HasExtension(file, "exe")) return 0;
  if (presetup) return 200;
  return tempMode ? 7000 : 1000;
}

void SavePathValueName(const char* scriptPath, char* out, size_t outSize) {
  CopyText(out, outSize, scriptPath);
  // "C:\Data\app" becomes "C%%Data%app": each colon and slash of either kind turns into '%'.
  for (char* p = out; *p != 0; p = NextChar(p)) {
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
  }
}

bool IsSafeDeleteValue(const char* folder, const char* value) {
  // An empty value, one starting with a separator, or one holding a colon could leave `folder`, so
  // it is refused.
  if (value[0] == 0 || IsSeparator(static_cast<uint8_t>(value[0])) || FindCharDbcs(value, ':') != nullptr) {
    return false;
  }
  // No ".." component anywhere, and no folder on the way that is a link to somewhere else.
  char prefix[MaxPathSize];
  CopyText(prefix, sizeof prefix, folder);
  AppendSeparator(prefix, sizeof prefix, SystemSeparator());
  const size_t base = strlen(prefix);
  const char* componentStart = value;
  // The prefix grows to folder + separator + the value up to each separator, and each such folder
  // is checked with IsLink. The last component, the mask itself, is not checked. A prefix too long
  // for the buffer refuses the value.
  for (const char* p = value;; p = NextChar(p)) {
    if (*p != 0 && !IsSeparator(static_cast<uint8_t>(*p))) continue;
    const size_t length = static_cast<size_t>(p - componentStart);
    if (length == 2 && componentStart[0] == '.' && componentStart[1] == '.') return false;
    if (*p == 0) break;
    const size_t upTo = static_cast<size_t>(p - value);
    if (base + upTo >= sizeof prefix) return false;
    memcpy(prefix + base, value, upTo);
    prefix[base + upTo] = 0;
    if (IsLink(prefix)) return false;
    componentStart = p + 1;
  }
  return true;
}

void DeleteScriptMatches(const char* folder, const char* value) {
  if (!IsSafeDeleteValue(folder, value)) return;
  char fullFolder[MaxPathSize];
  FullPathOf(folder, fullFolder, sizeof fullFolder);

  // The script's value is written for Windows: its backslashes become the system's separator.
  char mask[MaxPathSize];
  CopyText(mask, sizeof mask, folder);
  AppendSeparator(mask, sizeof mask, SystemSeparator());
  const size_t valueAt = strlen(mask);
  // A mask that would not fit is skipped instead of being cut short.
  if (valueAt + strlen(value) >= sizeof mask) return;
  AppendText(mask, sizeof mask, value);
  BackslashesTo(mask + valueAt, SystemSeparator());

  char root[MaxPathSize];
  PathRootOf(folder, root, sizeof root);
  AppendSeparator(root, sizeof root, SystemSeparator());
  // False for a drive root such as "C:\", whose root is as long as the folder itself.
  const bool belowRoot = strlen(folder) >= 4 && strlen(root) < strlen(folder);

  FileSearch search;
  search.SetMask(mask);
  FoundFile found;
  while (search.Next(found)) {
    const char* match = found.name;
    char fullMatch[MaxPathSize];
    FullPathOf(match, fullMatch, sizeof fullMatch);
    // Matches whose full path resolves outside the folder are left alone.
    if (!IsBelowFolder(fullMatch, fullFolder)) continue;

    // Attributes are cleared before removal so read-only entries can go.
    ClearPathAttributes(match, nullptr);
    if (found.isFolder && IsWinNT() != 4) {
      if (belowRoot || !HasWildcards(value, nullptr)) {
        RemoveTree(match);
      } else {
        break;  // wildcards at a drive root stop at the first folder
      }
    }
    // A folder that RemoveTree removed is finished here; anything still present is removed as a
    // file.
    if (!PathExists(match, nullptr)) continue;
    if (RemoveFile(match, nullptr)) continue;

    // When removal fails, the entry is renamed to "<name>.<n>.tmp" with the first free n. The
    // search stops at 0xFFFF even if that name is taken. A successful rename is queued for
    // deletion at restart.
    char renamed[MaxPathSize + 32];
    for (uint32_t n = 0;; ++n) {
      FormatText(renamed, sizeof renamed, "%s.%u.tmp", match, n);
      if (!PathExists(renamed, nullptr) || n == 0xFFFF) break;
    }
    if (RenamePath(match, renamed) && IsWinNT() != 0) DeleteAtRestart(renamed);
  }
}

void StartSetupLaunch(SfxScriptHost& host, const SetupLaunch& launch) {
  const char* parameters = launch.parameters[0] != 0 ? launch.parameters : nullptr;
  // `started` records which form actually ran, so the pause is chosen by its extension.
  const char* started = launch.file;
  ProgramHandle program;
  if (!StartProgram(launch.file, parameters, launch.verb, true, program)) {
    started = launch.command;
    // Quiet too: the failure is ours to report, and no system box may stop an unattended run.
    if (!StartProgram(launch.command, parameters, launch.verb, true, program)) {
      host.setupNotStarted(launch);
      return;
    }
  }
  if (launch.wait) {
    const bool hidden = host.hideDialogForWait();
    WaitForProgram(program);
    if (hidden) host.showDialogAfterWait();
    // An exit code is reported only for the main setup program, and only when the wait saw it end.
    if (!launch.presetup && program.ended) host.setupEnded(launch, program.exitCode);
  }
  CloseProgram(program);
  const uint32_t pause = SetupPauseMilliseconds(started, launch.presetup, launch.tempMode);
  if (pause > 0) PauseMilliseconds(pause);
}

ExitCode RunSetupCommand(SfxSession& session, SfxScriptHost& host, const char* command, bool presetup) {
  // SetupLaunch is taken from the heap with nothrow, so a failed allocation becomes OutOfMemory
  // instead of an exception.
  std::unique_ptr<SetupLaunch> launch(new (std::nothrow) SetupLaunch);
  if (launch == nullptr) return ExitCode::OutOfMemory;
  // When the command does not resolve, nothing starts and the run still succeeds.
  if (ResolveSetupCommand(command, presetup, session, host, *launch)) StartSetupLaunch(host, *launch);
  return ExitCode::Ok;
}

void RemoveTempFolder(SfxSession& session) {
  char current[MaxPathSize];
  if (!GetCurrentFolder(current, sizeof current)) return;
  // A declined temp mode means the current folder was not made by this run.
  if (session.tempDeclined) return;
  if (CompareNoCaseN(FileNamePart(current), "QizSFX", 6) != 0) return;
  // Only the folder this run chose in PhaseTempFolder, and never through a link.
  if (session.tempFolder[0] == 0) return;
  char made[MaxPathSize];
  FullPathOf(session.tempFolder, made, sizeof made);
  char here[MaxPathSize];
  FullPathOf(current, here, sizeof here);
  while (EndsWithSeparator(here) && strlen(here) > 1) here[strlen(here) - 1] = 0;
  while (EndsWithSeparator(made) && strlen(made) > 1) made[strlen(made) - 1] = 0;
  if (CompareNoCase(here, made) != 0 || IsLink(here)) return;
  // The removal waits until the current folder has moved up out of the tree. If that move fails,
  // the folder stays.
  if (!SetCurrentFolder("..", nullptr)) return;
  RemoveTree(here);
}

void StoreSavePath(SfxSession& session, const char* folder) {
  // Nothing is stored unless SavePath is on and there is a script path to name the value.
  if (!session.savePath || session.scriptPath[0] == 0) return;
  char name[MaxPathSize];
  SavePathValueName(session.scriptPath, name, sizeof name);
  StoreRememberedPath(name, folder);
}

void LoadSavePath(SfxSession& session, char* folder, size_t size) {
  if (!session.savePath) return;
  char name[MaxPathSize];
  // The value name comes from the incoming text of `folder`, which LoadRememberedPath may then
  // replace.
  SavePathValueName(folder, name, sizeof name);
  LoadRememberedPath(name, folder, size);
}

bool CreateScriptShortcut(const ShortcutPlan& plan) {
  // Missing folders on the way to the link are created first. Empty optional fields are passed as
  // null.
  MakeFolderPath(plan.linkName, nullptr, true);
  const bool saved = CreateShortcutFile(plan.target, plan.linkName,
                                        plan.description[0] != 0 ? plan.description : nullptr,
                                        plan.arguments[0] != 0 ? plan.arguments : nullptr,
                                        plan.iconFile[0] != 0 ? plan.iconFile : nullptr);
  // The folder is notified whether or not the shortcut was saved; the result is returned for
  // callers to check.
  NotifyFolderChanged(plan.linkFolder);
  return saved;
}

// --- SfxScriptHost ----------------------------------------------------------------------------

void SfxScriptHost::currentFolder(char* out, size_t size) {
  // On failure the output is left as an empty string.
  if (!GetCurrentFolder(out, size) && size > 0) out[0] = 0;
}

bool SfxScriptHost::pathExists(const char* path) { return PathExists(path, nullptr); }

void SfxScriptHost::fullPath(const char* name, char* out, size_t size) { FullPathOf(name, out, size); }

bool SfxScriptHost::installRoot(char* out, size_t size) { return ReadInstallRoot(out, size); }

bool SfxScriptHost::tempFolder(char* out, size_t size) { return GetTempFolder(out, size); }

void SfxScriptHost::specialFolder(int32_t folder, char* out, size_t size) {
  GetSpecialFolderPath(out, size, folder);
}

void SfxScriptHost::loadSavePath(char* folder, size_t size) { LoadSavePath(session_, folder, size); }

void SfxScriptHost::setTitle(const char* /*title*/) {}

// Only the session's destination box changes; the script path is not used here.
void SfxScriptHost::setDestination(const char* folder, const char* /*scriptPath*/) {
  CopyText(session_.destination, sizeof session_.destination, folder);
}

void SfxScriptHost::setTempDestination(const char* folder) {
  CopyText(session_.destination, sizeof session_.destination, folder);
}

void SfxScriptHost::setLicenseTitle(const char* /*title*/) {}

// The live host answers every question with Yes.
bool SfxScriptHost::askQuestion(const char* /*question*/, const char* /*title*/) { return true; }

void SfxScriptHost::endDialog(int32_t /*result*/) { dialogEnded_ = true; }

void SfxScriptHost::deleteFiles(const char* folder, const char* value) {
  DeleteScriptMatches(folder, value);
}

void SfxScriptHost::runSetup(const SetupLaunch& launch) { StartSetupLaunch(*this, launch); }

void SfxScriptHost::setupNotStarted(const SetupLaunch& launch) {
  // A missing pre-setup program is skipped before it gets here; the setup program is the
  // installation's own step, and its failure fails the run.
  if (launch.presetup) return;
  char text[MaxPathSize + 256];
  // The message includes the whole command line, not just the file name.
  FormatText(text, sizeof text, LoadMessage(MsgSetupNotStarted), launch.command);
  LogError(session_, "%s", text);
  // SetupFailed is combined into any earlier error code instead of replacing it.
  session_.errorState.code = CombineExitCode(session_.errorState.code, ExitCode::SetupFailed);
  // The start dialog has closed by now: a box says it, unless nobody is there to read it.
  if (!session_.unattended && session_.userInterface != nullptr)
    session_.userInterface->messageBox(LoadMessage(MsgError), text);
}

void SfxScriptHost::setupEnded(const SetupLaunch& launch, uint32_t exitCode) {
  // The exit code is stored even when it is zero; only a non-zero code is logged.
  session_.setupExitCode = exitCode;
  if (exitCode != 0) LogMessage(session_, LoadMessage(MsgSetupExitCode), launch.command, exitCode);
}

void SfxScriptHost::createShortcut(const ShortcutPlan& plan) { CreateScriptShortcut(plan); }

}  // namespace qiz
