// JSON form of a script report (stable; fields are only ever added). The text is plain ASCII:
// script text is read in the ANSI code page and every other character is written as \uXXXX.
//
//   {
//     "passes": [
//       {
//         "phase": "PhaseInit",        pass name, in run order (PhaseInit to PhaseTempFolder only
//                                      when there is a script)
//         "number": 7,                 pass number
//         "actions": [                 what the commands of this pass would do, in script order
//           {"action": "Path", "folder": "...", "scriptPath": "..."}
//         ],
//         "state": {                   the run's settings after the pass
//           "silentMode": 0,           0 interactive, 1 silent, 2 and above unattended
//           "overwrite": "ask",        "ask", "overwrite" or "skip"
//           "tempMode": false, "tempDeclined": false, "savePath": false,
//           "stopped": false,          the run was stopped (license or TempMode question declined)
//           "destination": "...",      the destination folder as the start dialog would show it
//           "installFolder": "...",    the folder Install made current ("" before Install)
//           "scriptPath": "...",       the Path value after resolution, before SavePath
//           "dialogText": "...",       PhaseDialog only: the text shown in the start dialog
//           "licenseText": "..."       PhaseLicense only: the license text
//         }
//       }
//     ]
//   }
//
// "action" names the action. Actions and their values, in order (strings unless noted):
//   Path      folder, scriptPath
//   Title     title
//   License   title
//   TempMode  folder                              (the temporary destination)
//   Question  question, title, answer (boolean)   (the TempMode question)
//   EndDialog result (number)
//   Delete    folder, value, mask, allowed (boolean: false when the value would leave the folder)
//   Presetup, Setup
//             command, file, parameters, verb, wait (boolean), pauseMs (number)
//             (only commands the run would start: a command too long to run, or a pre-setup
//             program that does not exist, is not listed)
//   Shortcut  location, target, arguments, linkFolder, linkName, description, icon
//             (location "desktop", "startMenu", "programs" or "startup")
#include "driver/script_report.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "driver/main_sequence.h"
#include "driver/setup_actions.h"
#include "driver/sfx_session.h"
#include "driver/start_sequence.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/setup_services.h"
#include "platform/text.h"

namespace qiz {

namespace {

ScriptActionValue Text(const char* key, const char* text) {
  return {key, text, ScriptActionValue::Kind::Text};
}
ScriptActionValue Number(const char* key, int64_t number) {
  return {key, std::to_string(number), ScriptActionValue::Kind::Number};
}
ScriptActionValue Boolean(const char* key, bool value) {
  return {key, value ? "true" : "false", ScriptActionValue::Kind::Boolean};
}

bool IsAbsolute(const char* name) {
  return IsSeparator(static_cast<uint8_t>(name[0])) || (name[0] != 0 && name[1] == ':');
}

// The start dialog of the dry run: the windowless port with the program side recorded. The
// script is the given text, the extraction does nothing, and Install enters the destination in
// the host's current folder instead of the process's.
class DryRunPort final : public WindowlessPort {
 public:
  DryRunPort(SfxSession& session, RecordingScriptHost& host, const char* scriptText)
      : WindowlessPort(session), host_(host), scriptText_(scriptText) {}

  // The dry run shows what follows an accepted license.
  bool acceptLicense(const char* /*licenseText*/) override { return true; }

  ScriptHost& scriptHost() override { return host_; }
  void currentFolder(char* out, size_t size) override { CopyText(out, size, host_.current.c_str()); }
  ScriptRead readScript() override {
    // As the comment reader: an empty comment is no script.
    const size_t length = strlen(scriptText_);
    if (length == 0) return ScriptRead::Missing;
    char* text = static_cast<char*>(AllocMemory(length + 1));
    if (text == nullptr) return ScriptRead::OutOfMemory;
    memcpy(text, scriptText_, length + 1);
    session_.scriptText = text;
    session_.scriptLength = static_cast<int32_t>(length);
    return ScriptRead::Found;
  }
  void makeFolderPath(const char* /*path*/) override {}
  bool setCurrentFolder(const char* path) override {
    host_.enterFolder(path);
    return true;
  }
  void storeSavePath(const char* /*path*/) override {}
  void runExtraction() override {}
  void removeTempFolder() override {}

 private:
  RecordingScriptHost& host_;
  const char* scriptText_;
};

}  // namespace

const std::string* ScriptAction::find(const std::string& key) const {
  for (const auto& value : values) {
    if (value.key == key) return &value.text;
  }
  return nullptr;
}

RecordingScriptHost::RecordingScriptHost(const char* startFolder, const char* tail)
    : current(startFolder), commandTail(tail) {}

void RecordingScriptHost::add(const char* command, std::vector<ScriptActionValue> values) {
  if (report_.passes.empty()) return;  // outside a pass nothing is recorded
  report_.passes.back().actions.push_back({command, std::move(values)});
}

ScriptReport RecordingScriptHost::takeReport() {
  ScriptReport taken;
  std::swap(taken, report_);
  return taken;
}

void RecordingScriptHost::passBegins(ScriptPhase phase) {
  ScriptPassReport pass;
  pass.phase = phase;
  report_.passes.push_back(std::move(pass));
}

void RecordingScriptHost::passEnds(ScriptPhase phase, const SfxSession& session) {
  if (report_.passes.empty()) return;
  ScriptPassState& state = report_.passes.back().state;
  state.silentMode = session.silentMode;
  state.tempMode = session.tempMode;
  state.tempDeclined = session.tempDeclined;
  state.savePath = session.savePath;
  state.skipExisting = session.skipExisting;
  state.overwriteAll = session.overwriteAll;
  state.stopped = session.runState != RunState::Running;
  state.destination = session.destination;
  state.installFolder = installed_ ? current : "";
  state.scriptPath = session.scriptPath;
  if (phase == PhaseDialog && session.dialogText != nullptr) state.dialogText = session.dialogText;
  if (phase == PhaseLicense && session.licenseText != nullptr) state.licenseText = session.licenseText;
}

void RecordingScriptHost::currentFolder(char* out, size_t size) { CopyText(out, size, current.c_str()); }

void RecordingScriptHost::fullPath(const char* name, char* out, size_t size) {
  if (IsAbsolute(name)) {
    CopyText(out, size, name);
    return;
  }
  // Joined the way the folder is written: a Windows-style folder with a backslash.
  const bool windowsStyle = current.find('\\') != std::string::npos || (current.size() > 1 && current[1] == ':');
  std::string full = current;
  if (!full.empty() && !IsSeparator(static_cast<uint8_t>(full.back()))) full += windowsStyle ? '\\' : '/';
  full += name;
  CopyText(out, size, full.c_str());
}

bool RecordingScriptHost::pathExists(const char* path) {
  char full[MaxPathSize];
  fullPath(path, full, sizeof full);
  return PathExists(full, nullptr);
}

bool RecordingScriptHost::installRoot(char* out, size_t size) { return ReadInstallRoot(out, size); }

bool RecordingScriptHost::tempFolder(char* out, size_t size) { return GetTempFolder(out, size); }

void RecordingScriptHost::specialFolder(int32_t folder, char* out, size_t size) {
  GetSpecialFolderPath(out, size, folder);
}

void RecordingScriptHost::loadSavePath(char* folder, size_t size) {
  char name[MaxPathSize];
  SavePathValueName(folder, name, sizeof name);
  LoadRememberedPath(name, folder, size);
}

void RecordingScriptHost::setTitle(const char* title) { add("Title", {Text("title", title)}); }

void RecordingScriptHost::setDestination(const char* folder, const char* scriptPath) {
  if (session_ != nullptr) CopyText(session_->destination, sizeof session_->destination, folder);
  add("Path", {Text("folder", folder), Text("scriptPath", scriptPath)});
}

void RecordingScriptHost::setTempDestination(const char* folder) {
  if (session_ != nullptr) CopyText(session_->destination, sizeof session_->destination, folder);
  add("TempMode", {Text("folder", folder)});
}

void RecordingScriptHost::setLicenseTitle(const char* title) { add("License", {Text("title", title)}); }

bool RecordingScriptHost::askQuestion(const char* question, const char* title) {
  add("Question", {Text("question", question), Text("title", title), Boolean("answer", answerYes)});
  return answerYes;
}

void RecordingScriptHost::endDialog(int32_t result) {
  add("EndDialog", {Number("result", result)});
  if (port_ != nullptr) port_->endDialog(result);
}

void RecordingScriptHost::deleteFiles(const char* folder, const char* value) {
  std::string mask = folder;
  if (!mask.empty() && !IsSeparator(static_cast<uint8_t>(mask.back()))) mask += '\\';
  mask += value;
  add("Delete", {Text("folder", folder), Text("value", value), Text("mask", mask.c_str()),
                 Boolean("allowed", IsSafeDeleteValue(folder, value))});
}

void RecordingScriptHost::runSetup(const SetupLaunch& launch) {
  add(launch.presetup ? "Presetup" : "Setup",
      {Text("command", launch.command), Text("file", launch.file), Text("parameters", launch.parameters),
       Text("verb", launch.verb != nullptr ? launch.verb : ""), Boolean("wait", launch.wait),
       Number("pauseMs", SetupPauseMilliseconds(launch.file, launch.presetup, launch.tempMode))});
}

void RecordingScriptHost::createShortcut(const ShortcutPlan& plan) {
  const char* location = "desktop";
  if (plan.folder == FolderStartMenu) location = "startMenu";
  if (plan.folder == FolderStartPrograms) location = "programs";
  if (plan.folder == FolderStartup) location = "startup";
  add("Shortcut", {Text("location", location), Text("target", plan.target), Text("arguments", plan.arguments),
                   Text("linkFolder", plan.linkFolder), Text("linkName", plan.linkName),
                   Text("description", plan.description), Text("icon", plan.iconFile)});
}

void RecordingScriptHost::enterFolder(const char* path) {
  char full[MaxPathSize];
  fullPath(path, full, sizeof full);
  current = full;
  installed_ = true;
}

const char* ScriptPhaseName(ScriptPhase phase) {
  switch (phase) {
    case PhaseDialog: return "PhaseDialog";
    case PhaseTempFolder: return "PhaseTempFolder";
    case PhaseDelete: return "PhaseDelete";
    case PhaseLicense: return "PhaseLicense";
    case PhaseSetup: return "PhaseSetup";
    case PhasePresetup: return "PhasePresetup";
    case PhaseShortcut: return "PhaseShortcut";
    case PhaseInit: return "PhaseInit";
  }
  return "?";
}

ScriptReport RunScriptDryRun(const char* scriptText, RecordingScriptHost& host,
                             const ScriptDryRunOptions& options) {
  std::unique_ptr<SfxSession> session(new (std::nothrow) SfxSession());
  if (session == nullptr) {
    ScriptReport failed;
    failed.result = ExitCode::OutOfMemory;
    return failed;
  }
  CopyText(session->commandTail, sizeof session->commandTail, host.commandTail.c_str());
  if (options.silentSwitch) {
    session->silentMode = 1;
    session->silentFromCommandLine = true;
  }
  host.takeReport();
  {
    DryRunPort port(*session, host, scriptText);
    host.attach(session.get(), &port);
    port.run();
  }
  host.attach(session.get(), nullptr);
  // As the main sequence does once the start dialog has closed.
  ExitCode result = RunSetupPassAfterDialog(*session, host);
  if (session->errorState.code == int32_t(ExitCode::OutOfMemory)) result = ExitCode::OutOfMemory;
  host.attach(nullptr, nullptr);

  FreeMemory(session->scriptText);
  FreeMemory(session->dialogText);
  FreeMemory(session->licenseText);
  ScriptReport report = host.takeReport();
  report.result = result;
  return report;
}

namespace {

const char* OverwriteName(const ScriptPassState& state) {
  if (state.skipExisting) return "skip";
  return state.overwriteAll ? "overwrite" : "ask";
}

void AppendJsonEscape(std::string& out, uint32_t unit) {
  char escaped[8];
  FormatText(escaped, sizeof escaped, "\\u%04x", unit);
  out += escaped;
}

// A JSON string in plain ASCII: the text is read in the ANSI code page (as the installer shows
// it) and every character outside printable ASCII is escaped.
std::string JsonString(const std::string& text) {
  std::vector<WideChar> wide(text.size() + 1);
  if (!AnsiToWide(text.c_str(), wide.data(), wide.size())) {
    // Not convertible as a whole: ASCII stays, every other byte is unknown.
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char u = static_cast<unsigned char>(text[i]);
      wide[i] = u < 0x80 ? WideChar(u) : WideChar(0xFFFD);
    }
    wide[text.size()] = 0;
  }
  std::string out = "\"";
  for (const WideChar* p = wide.data(); *p != 0; ++p) {
    const uint32_t c = *p;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          AppendJsonEscape(out, c);  // UTF-16 units: surrogate pairs stay pairs
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonValue(const ScriptActionValue& value) {
  return value.kind == ScriptActionValue::Kind::Text ? JsonString(value.text) : value.text;
}

// Texts for people: line breaks shown as \r and \n so that each action stays on one line.
std::string Visible(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

}  // namespace

std::string FormatScriptReport(const ScriptReport& report) {
  std::string out;
  for (const ScriptPassReport& pass : report.passes) {
    out += std::string(ScriptPhaseName(pass.phase)) + " (pass " + std::to_string(pass.phase) + ")\n";
    for (const ScriptAction& action : pass.actions) {
      out += "  " + action.command + ":";
      for (const auto& value : action.values) {
        if (value.kind == ScriptActionValue::Kind::Text) {
          out += " " + value.key + "=\"" + Visible(value.text) + "\"";
        } else {
          out += " " + value.key + "=" + value.text;
        }
      }
      out += "\n";
    }
    const ScriptPassState& state = pass.state;
    out += "  state: silent " + std::to_string(state.silentMode) + ", overwrite " + OverwriteName(state) +
           ", tempMode " + (state.tempMode ? "yes" : "no") + ", savePath " + (state.savePath ? "yes" : "no") +
           (state.stopped ? ", stopped" : "") + ", destination \"" + Visible(state.destination) + "\"" +
           (state.installFolder.empty() ? "" : ", install folder \"" + Visible(state.installFolder) + "\"") + "\n";
    if (!state.dialogText.empty()) out += "  dialog text: \"" + Visible(state.dialogText) + "\"\n";
    if (!state.licenseText.empty()) out += "  license text: \"" + Visible(state.licenseText) + "\"\n";
  }
  return out;
}

std::string FormatScriptReportJson(const ScriptReport& report) {
  std::string out = "{\n  \"passes\": [";
  bool firstPass = true;
  for (const ScriptPassReport& pass : report.passes) {
    out += firstPass ? "\n" : ",\n";
    firstPass = false;
    out += "    {\"phase\": " + JsonString(ScriptPhaseName(pass.phase)) + ", \"number\": " +
           std::to_string(pass.phase) + ",\n     \"actions\": [";
    bool firstAction = true;
    for (const ScriptAction& action : pass.actions) {
      out += firstAction ? "\n" : ",\n";
      firstAction = false;
      out += "       {\"action\": " + JsonString(action.command);
      for (const auto& value : action.values) out += ", " + JsonString(value.key) + ": " + JsonValue(value);
      out += "}";
    }
    out += firstAction ? "],\n" : "\n     ],\n";
    const ScriptPassState& state = pass.state;
    out += "     \"state\": {\"silentMode\": " + std::to_string(state.silentMode) +
           ", \"overwrite\": " + JsonString(OverwriteName(state)) +
           ", \"tempMode\": " + (state.tempMode ? "true" : "false") +
           ", \"tempDeclined\": " + (state.tempDeclined ? "true" : "false") +
           ", \"savePath\": " + (state.savePath ? "true" : "false") +
           ", \"stopped\": " + (state.stopped ? "true" : "false") +
           ", \"destination\": " + JsonString(state.destination) +
           ", \"installFolder\": " + JsonString(state.installFolder) +
           ", \"scriptPath\": " + JsonString(state.scriptPath);
    if (pass.phase == PhaseDialog) out += ", \"dialogText\": " + JsonString(state.dialogText);
    if (pass.phase == PhaseLicense) out += ", \"licenseText\": " + JsonString(state.licenseText);
    out += "}}";
  }
  out += "\n  ]\n}\n";
  return out;
}

}  // namespace qiz
