// The dry run of an installer script: the same reader and passes as the self-extractor, with
// every side effect recorded instead of done. Used by `qiz script` and by the tests of the passes.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "driver/script.h"

namespace qiz {

// One thing a command would do, with its resolved values in a fixed order.
struct ScriptAction {
  std::string command;  // the keyword as in the command table, or "EndDialog"
  std::vector<std::pair<std::string, std::string>> values;

  // The value of `key`, or null.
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
  bool stopped = false;  // runState left Running
  std::string destination;
  std::string scriptPath;
  std::string dialogText;   // PhaseDialog only: the accumulated Text
  std::string licenseText;  // PhaseLicense only: the License block
};

struct ScriptPassReport {
  ScriptPhase phase;
  std::vector<ScriptAction> actions;
  ScriptPassState state;
};

struct ScriptReport {
  std::vector<ScriptPassReport> passes;
};

// A script host that records. Queries go to the platform (read only) with the destination
// folder standing in for the current folder; tests override them to describe a machine.
class RecordingScriptHost : public ScriptHost {
 public:
  // `startFolder` is the destination before any Path command (the self-extractor's current
  // folder). `commandTail` is what the self-extractor would pass on to setup programs.
  RecordingScriptHost(const char* startFolder, const char* commandTail);

  void currentFolder(char* out, size_t size) override;
  bool pathExists(const char* path) override;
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
  void runSetup(const char* command, bool presetup) override;
  void createShortcut(const ShortcutPlan& plan) override;

  // Hands the actions recorded so far to the caller and starts a new list.
  std::vector<ScriptAction> takeActions();

  std::string destination;
  std::string commandTail;
  bool tempMode = false;   // kept up to date by RunScriptDryRun, for the setup waits
  bool answerYes = true;   // the answer to a TempMode question

 private:
  void add(const char* command, std::vector<std::pair<std::string, std::string>> values);
  std::vector<ScriptAction> actions_;
};

// Options of the simulated run.
struct ScriptDryRunOptions {
  bool silentSwitch = false;  // the self-extractor was started with the silent switch
};

// Runs every pass over `scriptText` in run order, as the self-extractor would: PhaseInit,
// PhaseDialog, PhaseLicense (unless silent mode 1), PhaseTempFolder, then, when nothing stopped
// the run, PhasePresetup, PhaseDelete, PhaseShortcut and PhaseSetup.
ScriptReport RunScriptDryRun(const char* scriptText, RecordingScriptHost& host,
                             const ScriptDryRunOptions& options);

// The name of a pass ("PhaseInit" ...).
const char* ScriptPhaseName(ScriptPhase phase);

// The report as text for people, and as JSON (the format is described in script_report.cpp).
std::string FormatScriptReport(const ScriptReport& report);
std::string FormatScriptReportJson(const ScriptReport& report);

}  // namespace qiz
