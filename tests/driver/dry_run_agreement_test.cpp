// The dry run against the installer: the same scripts run through `qiz script`'s dry run and
// through the self-extractor's windowless sequence with its own script host (real folders, real
// file lookups; only the programs, shortcuts and deletions are recorded instead of done), and
// both must tell the same passes and the same resolved actions.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "driver/main_sequence.h"
#include "driver/script.h"
#include "driver/script_report.h"
#include "driver/sfx_session.h"
#include "driver/start_sequence.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "tests/support/session_fixture.h"

namespace qiz {
namespace {

// What a run did, as comparable lines: "pass Name", then one line per action.
using RunRecord = std::vector<std::string>;

std::string SetupLine(const char* command, const std::string& file, const std::string& parameters, bool wait) {
  return std::string(command) + " " + file + " [" + parameters + "]" + (wait ? " wait" : "");
}

// The installer's sequence: the windowless front end with the self-extractor's host; the
// actions that would change the machine are recorded.
class RecordingInstaller : public WindowlessPort {
 public:
  RecordingInstaller(SfxSession& session, const std::string& script)
      : WindowlessPort(session), script_(script), recorder(session, *this) {}

  class Recorder : public Host {
   public:
    Recorder(SfxSession& session, WindowlessPort& port) : Host(session, port) {}
    void passBegins(ScriptPhase phase) override { record.push_back(std::string("pass ") + ScriptPhaseName(phase)); }
    void passEnds(ScriptPhase phase, const SfxSession& session) override {
      if (phase == PhaseDialog && session.dialogText != nullptr) dialogText = session.dialogText;
    }
    void deleteFiles(const char* folder, const char* value) override {
      record.push_back(std::string("Delete ") + folder + " " + value);
    }
    void runSetup(const SetupLaunch& launch) override {
      record.push_back(SetupLine(launch.presetup ? "Presetup" : "Setup", launch.file, launch.parameters, launch.wait));
    }
    void createShortcut(const ShortcutPlan& plan) override {
      record.push_back(std::string("Shortcut ") + plan.target + " " + plan.linkName);
    }
    RunRecord record;
    std::string dialogText;
  };

  bool acceptLicense(const char*) override { return true; }
  ScriptHost& scriptHost() override { return recorder; }
  ScriptRead readScript() override {
    if (script_.empty()) return ScriptRead::Missing;
    session_.scriptText = static_cast<char*>(AllocMemory(script_.size() + 1));
    memcpy(session_.scriptText, script_.c_str(), script_.size() + 1);
    session_.scriptLength = static_cast<int32_t>(script_.size());
    return ScriptRead::Found;
  }
  void runExtraction() override {}

 private:
  std::string script_;

 public:
  Recorder recorder;
};

RunRecord DryRunRecord(const ScriptReport& report, std::string& dialogText) {
  RunRecord record;
  for (const ScriptPassReport& pass : report.passes) {
    record.push_back(std::string("pass ") + ScriptPhaseName(pass.phase));
    if (pass.phase == PhaseDialog) dialogText = pass.state.dialogText;
    for (const ScriptAction& action : pass.actions) {
      auto value = [&](const char* key) {
        const std::string* found = action.find(key);
        return found != nullptr ? *found : std::string("<none>");
      };
      if (action.command == "Delete") {
        record.push_back("Delete " + value("folder") + " " + value("value"));
      } else if (action.command == "Setup" || action.command == "Presetup") {
        record.push_back(SetupLine(action.command.c_str(), value("file"), value("parameters"), value("wait") == "true"));
      } else if (action.command == "Shortcut") {
        record.push_back("Shortcut " + value("target") + " " + value("linkName"));
      }
    }
  }
  return record;
}

class DryRunAgreementTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_TRUE(GetCurrentFolder(saved, sizeof saved));
    char real[MaxPathSize];
    ASSERT_NE(realpath(folder.path().c_str(), real), nullptr);
    start = std::string(real) + "/start";
    ASSERT_EQ(mkdir(start.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((start + "/Sub").c_str(), 0755), 0);
    WriteWholeFile(start + "/readme.txt", "read me");
    WriteWholeFile(start + "/pre.bat", "");
    WriteWholeFile(start + "/Sub/readme.txt", "read me");
    WriteWholeFile(start + "/Sub/pre.bat", "");
    const char* tmp = getenv("TMPDIR");
    savedTmp = tmp != nullptr ? tmp : "";
    setenv("TMPDIR", real, 1);
    setenv("QIZ_AGREE_A", "x", 1);
    unsetenv("QIZ_AGREE_UNSET");
  }
  void TearDown() override {
    EXPECT_EQ(chdir(saved), 0);
    if (savedTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", savedTmp.c_str(), 1);
    unsetenv("QIZ_AGREE_A");
    SessionTest::TearDown();
  }

  TempFolder folder;
  std::string start;
  char saved[MaxPathSize];
  std::string savedTmp;
};

TEST_F(DryRunAgreementTest, DryRunAndInstallerTellTheSameRun) {
  struct Case {
    const char* script;
    std::vector<std::string> expected;  // beside the passes: what both must show ("$" is the start folder)
    const char* dialogText;             // null: not checked
  } cases[] = {
      // No script: only the passes around the extraction, and the setup pass.
      {"", {}, nullptr},
      // A Setup file that exists is started by its full path; a missing pre-setup program is not.
      {"Setup=readme.txt\r\nPresetup=missing.exe\r\nPresetup=pre.bat /q",
       {"Presetup $/pre.bat [/q] wait", "Setup $/readme.txt []"},
       nullptr},
      // A relative Path is entered below the start folder; Delete, shortcut targets and setup
      // files are found there.
      {"Path=.\\Sub\r\nDelete=*.tmp\r\nShortcut=D,readme.txt,,,Read\r\nSetup=readme.txt",
       {"Delete $/Sub *.tmp", "Setup $/Sub/readme.txt []"},
       nullptr},
      // Percent pairs that name nothing stay as written.
      {"Text=100%% %QIZ_AGREE_A% %QIZ_AGREE_UNSET% %%QIZ_AGREE_A%", {}, "100%% x %QIZ_AGREE_UNSET% %%QIZ_AGREE_A%"},
      // TempMode: both enter the same new temporary folder and wait for the setup program.
      {"TempMode\r\nSetup=app.exe", {"Setup app.exe [] wait"}, nullptr},
      // A license declined by nobody, then the run as usual.
      {"License\r\n{\r\nTerms\r\n}\r\nSetup=readme.txt", {"Setup $/readme.txt []"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // The dry run first: it changes nothing, so the installer then finds the same machine.
    ASSERT_EQ(chdir(start.c_str()), 0);
    RecordingScriptHost host(start.c_str(), "");
    const ScriptReport report = RunScriptDryRun(c.script, host, ScriptDryRunOptions());
    ASSERT_EQ(report.result, ExitCode::Ok);
    std::string dryDialog;
    const RunRecord dry = DryRunRecord(report, dryDialog);

    ResetSession();
    Session().userInterface = &ui;
    std::string installDialog;
    RunRecord installed;
    {
      RecordingInstaller installer(Session(), c.script);
      installer.run();
      ASSERT_EQ(RunSetupPassAfterDialog(Session(), installer.recorder), ExitCode::Ok);
      installed = installer.recorder.record;
      installDialog = installer.recorder.dialogText;
    }
    // On POSIX a backslash and a slash name the same folder; the dry run writes the paths it
    // shows with the system's slashes, where the installer keeps the script's backslashes.
    RunRecord dryShown = dry;
    for (RunRecord* record : {&dryShown, &installed})
      for (std::string& line : *record)
        for (char& c : line)
          if (c == '\\') c = '/';
    EXPECT_EQ(dryShown, installed);
    EXPECT_EQ(dryDialog, installDialog);
    if (c.dialogText != nullptr) {
      EXPECT_EQ(dryDialog, c.dialogText);
    }

    // The expected actions, in order, among the recorded lines.
    RunRecord actions;
    for (const std::string& line : dry) {
      if (line.rfind("pass ", 0) != 0 && line.rfind("Shortcut ", 0) != 0) actions.push_back(line);
    }
    RunRecord expected;
    for (std::string line : c.expected) {
      const size_t dollar = line.find('$');
      if (dollar != std::string::npos) line.replace(dollar, 1, start);
      expected.push_back(line);
    }
    EXPECT_EQ(actions, expected);
    RunRecord passes;
    for (const std::string& line : dry) {
      if (line.rfind("pass ", 0) == 0) passes.push_back(line);
    }
    RunRecord allPasses = {"pass PhaseInit",     "pass PhaseDialog", "pass PhaseLicense",  "pass PhaseTempFolder",
                           "pass PhasePresetup", "pass PhaseDelete", "pass PhaseShortcut", "pass PhaseSetup"};
    if (c.script[0] == 0) allPasses.erase(allPasses.begin(), allPasses.begin() + 4);
    EXPECT_EQ(passes, allPasses);
  }
}

}  // namespace
}  // namespace qiz
