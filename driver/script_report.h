// The dry run of an installer script: the self-extractor's start sequence and passes, run
// through a port and a script host that record what would happen instead of doing it. Used by
// `qiz script` and by the tests of the passes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver/script.h"

namespace qiz {

class StartPort;

// One resolved value of an action.
struct ScriptActionValue {
  enum class Kind : int32_t { Text, Number, Boolean };
  std::string key;
  std::string text;  // the text, the number in decimal, or "true" / "false"
  Kind kind;
};

// One thing a command would do, with its resolved values in a fixed order.
struct ScriptAction {
  std::string command;  // the keyword as in the command table, "Question" or "EndDialog"
  std::vector<ScriptActionValue> values;

  // The text form of the value of `key`, or null.
  const std::string* find(const std::string& key) const;
};

// The session's script-visible state after a pass.
struct ScriptPassState {
  int32_t silentMode = 0;
  bool tempMode = false;
  bool tempDeclined = false;
  bool savePath = false;
  bool skipExisting = false;
  bool overwriteAll = false;
  bool stopped = false;       // runState left Running
  std::string destination;    // the destination box
  std::string installFolder;  // the folder Install made current; empty before Install
  std::string scriptPath;
  std::string dialogText;   // PhaseDialog only: the accumulated Text
  std::string licenseText;  // PhaseLicense only: the License block
};

struct ScriptPassReport {
  ScriptPhase phase;
  std::vector<ScriptAction> actions;
  ScriptPassState state;
};

// A script line that the run ignores, cuts or refuses, though its author may not expect it.
struct ScriptNote {
  uint32_t line;     // 1-based line number in the script
  std::string text;  // what happens to the line
};

struct ScriptReport {
  std::vector<ScriptPassReport> passes;  // the passes the run would make, in run order
  std::vector<ScriptNote> notes;         // in line order
  ExitCode result = ExitCode::Ok;        // OutOfMemory when the run could not be simulated
};

// A script host that records. Queries go to the platform (read only) with a current folder of
// its own: the start folder until the Install step enters the destination. Tests override the
// queries to describe a machine.
class RecordingScriptHost : public ScriptHost {
 public:
  // `startFolder` is the self-extractor's current folder (the destination before any Path
  // command); the paths the record shows use the separator it is written with. `commandTail`
  // is what the self-extractor would pass on to setup programs.
  RecordingScriptHost(const char* startFolder, const char* commandTail);

  void passBegins(ScriptPhase phase) override;
  void passEnds(ScriptPhase phase, const SfxSession& session) override;

  char separator() override { return separator_; }
  void currentFolder(char* out, size_t size) override;
  bool pathExists(const char* path) override;
  // `name` below the current folder unless it is absolute.
  void fullPath(const char* name, char* out, size_t size) override;
  bool installRoot(char* out, size_t size) override;
  bool tempFolder(char* out, size_t size) override;
  void specialFolder(int32_t folder, char* out, size_t size) override;
  void loadSavePath(char* folder, size_t size) override;

  void setTitle(const char* title) override;
  void setDestination(const char* folder, const char* scriptPath) override;
  void setTempDestination(const char* folder) override;
  void setLicenseTitle(const char* title) override;
  // Records the question; the dry run answers Yes unless told otherwise.
  bool askQuestion(const char* question, const char* title) override;
  void endDialog(int32_t result) override;

  void deleteFiles(const char* folder, const char* value) override;
  void runSetup(const SetupLaunch& launch) override;
  void createShortcut(const ShortcutPlan& plan) override;

  // `path` with the separators of the machine described (see the constructor).
  std::string standIn(const char* path) const;
  // The Install step: `path` (relative to the current folder) becomes the current folder.
  void enterFolder(const char* path);
  // The session and the start dialog of the simulated run (the Path and TempMode commands set
  // the destination box, a declined question ends the dialog); null once they have ended.
  void attach(SfxSession* session, StartPort* port) {
    session_ = session;
    port_ = port;
  }
  // Hands the passes recorded so far to the caller and starts a new record.
  ScriptReport takeReport();

  std::string current;  // the current folder
  std::string commandTail;
  bool answerYes = true;  // the answer to a TempMode question

 private:
  void add(const char* command, std::vector<ScriptActionValue> values);

  SfxSession* session_ = nullptr;
  StartPort* port_ = nullptr;
  bool installed_ = false;
  char separator_ = '/';  // of the machine described: '\\' when the start folder is Windows-style
  ScriptReport report_;
};

// Options of the simulated run.
struct ScriptDryRunOptions {
  bool silentSwitch = false;  // the self-extractor was started with the silent switch
};

// Runs `scriptText` as the self-extractor would, through its start sequence and the setup pass
// after it: the passes the installer makes, in its order, with every side effect recorded. The
// user accepts the license and presses Install; the extraction itself is left out.
ScriptReport RunScriptDryRun(const char* scriptText, RecordingScriptHost& host,
                             const ScriptDryRunOptions& options);

// The notes of `scriptText` (see ScriptNote): keywords with blanks around them, lines and
// blocks cut at their limits, Path values too long to use, %NAME% references left as written,
// and the Delete values the run refuses (`deleteRefused`, in script order, from the record).
std::vector<ScriptNote> ScriptNotes(const char* scriptText, const std::vector<bool>& deleteRefused);

// The name of a pass ("PhaseInit" ...).
const char* ScriptPhaseName(ScriptPhase phase);

// The report as text for people, and as JSON (the format is described in script_report.cpp).
std::string FormatScriptReport(const ScriptReport& report);
std::string FormatScriptReportJson(const ScriptReport& report);

}  // namespace qiz
