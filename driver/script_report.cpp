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
//     ],
//     "notes": [                   lines the run ignores, cuts or refuses, in line order
//       {"line": 12, "text": "..."}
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
    : current(startFolder), commandTail(tail) {
  // The machine is described the way its start folder is written: a Windows-style folder (a
  // backslash or a drive) keeps backslashes, a POSIX one gets slashes in every path it shows.
  const bool windowsStyle = current.find('\\') != std::string::npos || (current.size() > 1 && current[1] == ':');
  separator_ = windowsStyle ? '\\' : '/';
}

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
    CopyText(out, size, standIn(name).c_str());
    return;
  }
  std::string full = current;
  if (!full.empty() && !IsSeparator(static_cast<uint8_t>(full.back()))) full += separator_;
  full += name;
  CopyText(out, size, standIn(full.c_str()).c_str());
}

std::string RecordingScriptHost::standIn(const char* path) const {
  std::string text = path;
  if (separator_ == '/') {
    for (char& c : text)
      if (c == '\\') c = '/';
  }
  return text;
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
  const std::string shown = standIn(folder);
  if (session_ != nullptr) CopyText(session_->destination, sizeof session_->destination, shown.c_str());
  add("Path", {Text("folder", shown.c_str()), Text("scriptPath", standIn(scriptPath).c_str())});
}

void RecordingScriptHost::setTempDestination(const char* folder) {
  const std::string shown = standIn(folder);
  if (session_ != nullptr) CopyText(session_->destination, sizeof session_->destination, shown.c_str());
  add("TempMode", {Text("folder", shown.c_str())});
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
  if (!mask.empty() && !IsSeparator(static_cast<uint8_t>(mask.back()))) mask += separator_;
  mask += value;
  add("Delete", {Text("folder", standIn(folder).c_str()), Text("value", value), Text("mask", standIn(mask.c_str()).c_str()),
                 Boolean("allowed", IsSafeDeleteValue(folder, value))});
}

void RecordingScriptHost::runSetup(const SetupLaunch& launch) {
  add(launch.presetup ? "Presetup" : "Setup",
      {Text("command", launch.command), Text("file", standIn(launch.file).c_str()), Text("parameters", launch.parameters),
       Text("verb", launch.verb != nullptr ? launch.verb : ""), Boolean("wait", launch.wait),
       Number("pauseMs", SetupPauseMilliseconds(launch.file, launch.presetup, launch.tempMode))});
}

void RecordingScriptHost::createShortcut(const ShortcutPlan& plan) {
  const char* location = "desktop";
  if (plan.folder == FolderStartMenu) location = "startMenu";
  if (plan.folder == FolderStartPrograms) location = "programs";
  if (plan.folder == FolderStartup) location = "startup";
  add("Shortcut", {Text("location", location), Text("target", standIn(plan.target).c_str()),
                   Text("arguments", plan.arguments), Text("linkFolder", standIn(plan.linkFolder).c_str()),
                   Text("linkName", standIn(plan.linkName).c_str()), Text("description", plan.description),
                   Text("icon", plan.iconFile)});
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

namespace {

// The keywords of the command table, for the notes (the pass matches them the same way).
const char* const NoteKeywords[] = {"Delete", "Text",     "Title",    "Path",    "Silent",   "Overwrite", "Setup",
                                    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath"};

bool IsCommandKeyword(const char* word) {
  for (const char* keyword : NoteKeywords)
    if (CompareNoCase(word, keyword) == 0) return true;
  return false;
}

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The %NAME% references that expansion left in `value` (names that are not defined).
std::vector<std::string> LeftReferences(const char* value) {
  std::vector<std::string> left;
  for (const char* p = strchr(value, '%'); p != nullptr;) {
    const char* end = strchr(p + 1, '%');
    if (end == nullptr) break;
    if (end > p + 1 && std::string(p + 1, end).find_first_of(" \t") == std::string::npos) {
      left.push_back(std::string(p, end + 1));
      p = strchr(end + 1, '%');
    } else {
      p = end;
    }
  }
  return left;
}

// Reads a line as the block reader does (no value), counting physical lines: the rest of a cut
// line keeps its number.
struct LineWalk {
  explicit LineWalk(const char* text) : cursor(text) {}
  bool next(char* keyword, char* value, bool& hasEquals, bool& cut) {
    if (!ReadScriptLine(cursor, keyword, value, ScriptLineSize, hasEquals, cut)) return false;
    if (!previousCut) number++;
    previousCut = cut;
    return true;
  }
  const char* cursor;
  uint32_t number = 0;
  bool previousCut = false;
};

// The block checks read the lines after every Text and License command again; over all of a
// script's blocks they read at most this many lines (a script of many block commands would
// otherwise cost the square of its length). The blocks after that are not checked, and a note
// says so.
constexpr uint64_t BlockCheckLineLimit = 1u << 20;

// The line of the block after the command at `walk` that the block reader leaves out for the
// limit; 0 when the whole block fits. `budget` is what is left of BlockCheckLineLimit.
uint32_t FirstLineLeftOut(LineWalk walk, const char* scriptEnd, char* buffer, uint64_t& budget) {
  // A block counts at most two characters per byte of text (a line feed becomes CR LF): with
  // less text than half the limit left, it fits.
  if (size_t(scriptEnd - walk.cursor) < ScriptBlockLimit / 2) return 0;
  size_t length = 0;
  bool hasEquals = false, cut = false;
  while (budget > 0 && walk.next(buffer, nullptr, hasEquals, cut)) {
    budget--;
    if (length == 0 && buffer[0] == '{') continue;
    if (buffer[0] == '}') return 0;
    const size_t lineLength = strlen(buffer);
    if (length + lineLength > ScriptBlockLimit) return walk.number;
    // Blanks at the end go; a line that was not cut ends with CR LF.
    size_t kept = lineLength;
    while (kept > 0 && (buffer[kept - 1] == ' ' || buffer[kept - 1] == '\t')) kept--;
    length += kept;
    if (!cut) length += 2;
  }
  return 0;
}

}  // namespace

std::vector<ScriptNote> ScriptNotes(const char* scriptText, const std::vector<bool>& deleteRefused) {
  std::vector<ScriptNote> notes;
  if (scriptText == nullptr) return notes;
  std::unique_ptr<char[]> keyword(new (std::nothrow) char[ScriptLineSize]);
  std::unique_ptr<char[]> value(new (std::nothrow) char[ScriptLineSize]);
  std::unique_ptr<char[]> scratch(new (std::nothrow) char[ScriptLineSize]);
  if (keyword == nullptr || value == nullptr || scratch == nullptr) return notes;
  LineWalk walk(scriptText);
  const char* const scriptEnd = scriptText + strlen(scriptText);
  size_t deleteCount = 0;
  uint64_t budget = BlockCheckLineLimit;
  bool budgetNoted = false;
  bool hasEquals = false, cut = false;
  for (;;) {
    const bool continued = walk.previousCut;
    if (!walk.next(keyword.get(), value.get(), hasEquals, cut)) break;
    const uint32_t number = walk.number;
    auto note = [&](const std::string& text) { notes.push_back({number, text}); };
    if (cut) note("longer than 4095 characters: cut there, the rest is read as a line of its own");
    if (continued) continue;
    const std::string word = keyword.get();
    if (!IsCommandKeyword(keyword.get())) {
      const std::string trimmed = TrimBlanks(word);
      if (trimmed != word && IsCommandKeyword(trimmed.c_str()))
        note("\"" + word + "\" has blanks around the keyword: no command, ignored");
      continue;
    }
    for (const std::string& reference : LeftReferences(value.get()))
      note(reference + " is not defined here: left as written");
    if (CompareNoCase(keyword.get(), "Delete") == 0) {
      if (deleteCount < deleteRefused.size() && deleteRefused[deleteCount])
        note("Delete=" + std::string(value.get()) + " reaches outside the destination folder: refused");
      deleteCount++;
    } else if (CompareNoCase(keyword.get(), "Path") == 0) {
      const char* path = value.get();
      if (*path == '"') path++;
      if (strlen(path) >= ScriptPathSize) note("the Path value is 1024 characters or longer: ignored");
    } else if (CompareNoCase(keyword.get(), "License") == 0 ||
               (CompareNoCase(keyword.get(), "Text") == 0 && !hasEquals)) {
      if (budget == 0) {
        if (!budgetNoted) note("this block and the ones after it are not checked against their limit (too many to check)");
        budgetNoted = true;
        continue;
      }
      const uint32_t leftOut = FirstLineLeftOut(walk, scriptEnd, scratch.get(), budget);
      if (leftOut != 0) {
        note("the " + word + " block passes " + std::to_string(ScriptBlockLimit) + " characters: line " +
             std::to_string(leftOut) + " and the rest of the block are left out");
      } else if (budget == 0 && !budgetNoted) {
        note("this block and the ones after it are not checked against their limit (too many to check)");
        budgetNoted = true;
      }
    }
  }
  return notes;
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
  std::vector<bool> deleteRefused;
  for (const ScriptPassReport& pass : report.passes)
    for (const ScriptAction& action : pass.actions)
      if (action.command == "Delete") deleteRefused.push_back(*action.find("allowed") == "false");
  report.notes = ScriptNotes(scriptText, deleteRefused);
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

// A one-line text for people, in double quotes: a quote inside shown as \", control characters
// as \xHH. Backslashes stay as they are: they are the separators of Windows paths.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (u < 0x20 || u == 0x7F) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A text of several lines is shown as an indented block; beyond these the rest is counted.
constexpr size_t ShownBlockLines = 12;
constexpr size_t ShownLineLength = 160;

bool IsMultiLine(const std::string& text) { return text.find('\n') != std::string::npos; }

// "  label (N lines):" and the lines below it, each behind "    | ", long ones shortened.
std::string Block(const std::string& label, const std::string& text, const char* indent) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();  // the CR LF after the last line
  std::string out = std::string(indent) + label + " (" + std::to_string(lines.size()) + " line" +
                    (lines.size() == 1 ? "" : "s") + ", " + std::to_string(text.size()) + " characters):\n";
  for (size_t i = 0; i < lines.size() && i < ShownBlockLines; i++) {
    std::string line = Quoted(lines[i]);
    line = line.substr(1, line.size() - 2);  // escaped, without the quotes
    if (line.size() > ShownLineLength)
      line = line.substr(0, ShownLineLength) + " ... (" + std::to_string(line.size() - ShownLineLength) + " more)";
    out += std::string(indent) + "  | " + line + "\n";
  }
  if (lines.size() > ShownBlockLines)
    out += std::string(indent) + "  ... " + std::to_string(lines.size() - ShownBlockLines) + " more lines\n";
  return out;
}

std::string StateLine(const ScriptPassState& state) {
  return "silent " + std::to_string(state.silentMode) + ", overwrite " + OverwriteName(state) + ", tempMode " +
         (state.tempMode ? "yes" : "no") + ", savePath " + (state.savePath ? "yes" : "no") +
         (state.stopped ? ", stopped" : "") + ", destination " + Quoted(state.destination) +
         (state.installFolder.empty() ? "" : ", install folder " + Quoted(state.installFolder));
}

}  // namespace

std::string FormatScriptReport(const ScriptReport& report) {
  std::string out;
  std::string lastState;
  for (const ScriptPassReport& pass : report.passes) {
    out += std::string(ScriptPhaseName(pass.phase)) + " (pass " + std::to_string(pass.phase) + ")\n";
    for (const ScriptAction& action : pass.actions) {
      std::string line = "  " + action.command + ":";
      std::string blocks;
      for (const auto& value : action.values) {
        if (value.kind != ScriptActionValue::Kind::Text) {
          line += " " + value.key + "=" + value.text;
        } else if (IsMultiLine(value.text)) {
          line += " " + value.key + "=(below)";
          blocks += Block(value.key, value.text, "    ");
        } else {
          line += " " + value.key + "=" + Quoted(value.text);
        }
      }
      out += line + "\n" + blocks;
    }
    // The state is shown where a pass changed it.
    const std::string state = StateLine(pass.state);
    if (state != lastState) out += "  state: " + state + "\n";
    lastState = state;
    for (const auto& text : {std::make_pair("dialog text", &pass.state.dialogText),
                             std::make_pair("license text", &pass.state.licenseText)}) {
      if (text.second->empty()) continue;
      out += IsMultiLine(*text.second) ? Block(text.first, *text.second, "  ")
                                       : "  " + std::string(text.first) + ": " + Quoted(*text.second) + "\n";
    }
  }
  if (!report.notes.empty()) {
    out += "notes\n";
    for (const ScriptNote& note : report.notes) out += "  line " + std::to_string(note.line) + ": " + note.text + "\n";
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
  out += "\n  ],\n  \"notes\": [";
  bool firstNote = true;
  for (const ScriptNote& note : report.notes) {
    out += firstNote ? "\n" : ",\n";
    firstNote = false;
    out += "    {\"line\": " + std::to_string(note.line) + ", \"text\": " + JsonString(note.text) + "}";
  }
  out += firstNote ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace qiz
