// JSON form of a script report (stable; fields are only ever added):
//
//   {
//     "passes": [
//       {
//         "phase": "PhaseInit",        pass name, in run order
//         "number": 7,                 pass number
//         "actions": [                 what the commands of this pass would do, in script order
//           {"action": "Path", "folder": "...", "scriptPath": "..."}
//         ],
//         "state": {                   the run's settings after the pass
//           "silentMode": 0,           0 interactive, 1 silent, 2 and above unattended
//           "overwrite": "ask",        "ask", "overwrite" or "skip"
//           "tempMode": false, "tempDeclined": false, "savePath": false,
//           "stopped": false,          the run was stopped (TempMode question declined)
//           "destination": "...",      the destination folder as the start dialog would show it
//           "scriptPath": "...",       the Path value after resolution, before SavePath
//           "dialogText": "...",       PhaseDialog only: the text shown in the start dialog
//           "licenseText": "..."       PhaseLicense only: the license text
//         }
//       }
//     ]
//   }
//
// "action" names the action; every other value is a string. Actions and their keys, in order:
//   Path      folder, scriptPath
//   Title     title
//   License   title
//   TempMode  folder                              (the temporary destination)
//   Question  question, title, answer             (the TempMode question; answer "yes"/"no")
//   EndDialog result
//   Delete    folder, value, mask, allowed        (allowed "no": the value would leave the folder)
//   Presetup, Setup
//             command, file, parameters, verb, wait, pauseMs
//                                                 (file "" and skipped "yes" for a command too
//                                                 long to run)
//   Shortcut  location, target, arguments, linkFolder, linkName, description, icon
//             (location "desktop", "startMenu", "programs" or "startup")
// Texts are the script's bytes; quotes, backslashes and control characters are escaped.
#include "driver/script_report.h"

#include <cstdio>
#include <cstring>

#include "driver/setup_actions.h"
#include "driver/run_end.h"
#include "driver/sfx_session.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/setup_services.h"
#include "platform/text.h"

namespace qiz {

const std::string* ScriptAction::find(const std::string& key) const {
  for (const auto& value : values) {
    if (value.first == key) return &value.second;
  }
  return nullptr;
}

RecordingScriptHost::RecordingScriptHost(const char* startFolder, const char* tail)
    : destination(startFolder), commandTail(tail) {}

void RecordingScriptHost::add(const char* command,
                              std::vector<std::pair<std::string, std::string>> values) {
  actions_.push_back({command, std::move(values)});
}

std::vector<ScriptAction> RecordingScriptHost::takeActions() {
  std::vector<ScriptAction> taken;
  taken.swap(actions_);
  return taken;
}

void RecordingScriptHost::currentFolder(char* out, size_t size) { CopyText(out, size, destination.c_str()); }

void RecordingScriptHost::fullPath(const char* name, char* out, size_t size) {
  if (IsSeparator(static_cast<uint8_t>(name[0])) || (name[0] != 0 && name[1] == ':')) {
    CopyText(out, size, name);
    return;
  }
  std::string full = destination;
  if (!full.empty() && !IsSeparator(static_cast<uint8_t>(full.back()))) full += '\\';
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

void RecordingScriptHost::setTitle(const char* title) { add("Title", {{"title", title}}); }

void RecordingScriptHost::setDestination(const char* folder, const char* scriptPath) {
  destination = folder;
  add("Path", {{"folder", folder}, {"scriptPath", scriptPath}});
}

void RecordingScriptHost::setTempDestination(const char* folder) {
  destination = folder;
  add("TempMode", {{"folder", folder}});
}

void RecordingScriptHost::setLicenseTitle(const char* title) { add("License", {{"title", title}}); }

bool RecordingScriptHost::askQuestion(const char* question, const char* title) {
  add("Question", {{"question", question}, {"title", title}, {"answer", answerYes ? "yes" : "no"}});
  return answerYes;
}

void RecordingScriptHost::endDialog(int32_t result) { add("EndDialog", {{"result", std::to_string(result)}}); }

void RecordingScriptHost::deleteFiles(const char* folder, const char* value) {
  std::string mask = folder;
  if (!mask.empty() && !IsSeparator(static_cast<uint8_t>(mask.back()))) mask += '\\';
  mask += value;
  add("Delete", {{"folder", folder},
                 {"value", value},
                 {"mask", mask},
                 {"allowed", IsSafeDeleteValue(folder, value) ? "yes" : "no"}});
}

void RecordingScriptHost::runSetup(const char* command, bool presetup) {
  const char* name = presetup ? "Presetup" : "Setup";
  SetupLaunch* launch = static_cast<SetupLaunch*>(AllocOrExit(sizeof(SetupLaunch)));
  if (!PrepareSetupCommand(command, commandTail.c_str(), *launch)) {
    add(name, {{"command", command}, {"file", ""}, {"skipped", "yes"}});
  } else {
    const bool wait = presetup || tempMode;
    add(name, {{"command", command},
               {"file", launch->file},
               {"parameters", launch->parameters},
               {"verb", launch->verb != nullptr ? launch->verb : ""},
               {"wait", wait ? "yes" : "no"},
               {"pauseMs", std::to_string(SetupPauseMilliseconds(launch->file, presetup, tempMode))}});
  }
  FreeMemory(launch);
}

void RecordingScriptHost::createShortcut(const ShortcutPlan& plan) {
  const char* location = "desktop";
  if (plan.folder == FolderStartMenu) location = "startMenu";
  if (plan.folder == FolderStartPrograms) location = "programs";
  if (plan.folder == FolderStartup) location = "startup";
  add("Shortcut", {{"location", location},
                   {"target", plan.target},
                   {"arguments", plan.arguments},
                   {"linkFolder", plan.linkFolder},
                   {"linkName", plan.linkName},
                   {"description", plan.description},
                   {"icon", plan.iconFile}});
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
  ScriptReport report;
  SfxSession* session = new SfxSession();
  const size_t length = strlen(scriptText);
  session->scriptText = static_cast<char*>(AllocOrExit(length + 1));
  memcpy(session->scriptText, scriptText, length + 1);
  session->scriptLength = static_cast<int32_t>(length);
  CopyText(session->commandTail, sizeof session->commandTail, host.commandTail.c_str());
  CopyText(session->destination, sizeof session->destination, host.destination.c_str());
  if (options.silentSwitch) {
    session->silentMode = 1;
    session->silentFromCommandLine = true;
  }

  auto run = [&](ScriptPhase phase) {
    host.tempMode = session->tempMode;
    RunScriptPass(*session, host, phase);
    ScriptPassReport pass;
    pass.phase = phase;
    pass.actions = host.takeActions();
    ScriptPassState& state = pass.state;
    state.silentMode = session->silentMode;
    state.tempMode = session->tempMode;
    state.tempDeclined = session->tempDeclined;
    state.savePath = session->savePath;
    state.skipExisting = session->skipExisting;
    state.overwriteAll = session->overwriteAll;
    state.stopped = session->runState != RunState::Running;
    state.destination = host.destination;
    state.scriptPath = session->scriptPath;
    if (phase == PhaseDialog && session->dialogText != nullptr) state.dialogText = session->dialogText;
    if (phase == PhaseLicense && session->licenseText != nullptr) state.licenseText = session->licenseText;
    report.passes.push_back(std::move(pass));
  };

  run(PhaseInit);
  run(PhaseDialog);
  if (session->silentMode != 1) run(PhaseLicense);
  run(PhaseTempFolder);
  if (session->runState == RunState::Running) {
    run(PhasePresetup);
    run(PhaseDelete);
    run(PhaseShortcut);
    run(PhaseSetup);
  }

  FreeMemory(session->scriptText);
  FreeMemory(session->dialogText);
  FreeMemory(session->licenseText);
  delete session;
  return report;
}

namespace {

const char* OverwriteName(const ScriptPassState& state) {
  if (state.skipExisting) return "skip";
  return state.overwriteAll ? "overwrite" : "ask";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          char escaped[8];
          snprintf(escaped, sizeof escaped, "\\u%04x", u);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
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
      for (const auto& value : action.values) out += " " + value.first + "=\"" + Visible(value.second) + "\"";
      out += "\n";
    }
    const ScriptPassState& state = pass.state;
    out += "  state: silent " + std::to_string(state.silentMode) + ", overwrite " + OverwriteName(state) +
           ", tempMode " + (state.tempMode ? "yes" : "no") + ", savePath " + (state.savePath ? "yes" : "no") +
           (state.stopped ? ", stopped" : "") + ", destination \"" + Visible(state.destination) + "\"\n";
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
      for (const auto& value : action.values) out += ", " + JsonString(value.first) + ": " + JsonString(value.second);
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
           ", \"scriptPath\": " + JsonString(state.scriptPath);
    if (pass.phase == PhaseDialog) out += ", \"dialogText\": " + JsonString(state.dialogText);
    if (pass.phase == PhaseLicense) out += ", \"licenseText\": " + JsonString(state.licenseText);
    out += "}}";
  }
  out += "\n  ]\n}\n";
  return out;
}

}  // namespace qiz
