// The start sequence (set-up, Install, Cancel, Browse, the wait after a fatal error) through its
// port, with the real script passes: a fake window records what the sequence asks of it, and a
// recording script host records the passes and their actions. The windowless front end runs the
// same sequence and is checked against the same cases.
#include "driver/start_sequence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "driver/script_report.h"
#include "driver/sfx_session.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/user_interface.h"
#include "tests/support/session_fixture.h"
#include "ui/message_table.h"

namespace qiz {
namespace {

// Puts `script` into the session as the comment reader would; an empty one is no script.
ScriptRead InstallScript(SfxSession& session, const std::string& script) {
  if (script.empty()) return ScriptRead::Missing;
  session.scriptText = static_cast<char*>(AllocMemory(script.size() + 1));
  memcpy(session.scriptText, script.c_str(), script.size() + 1);
  session.scriptLength = static_cast<int32_t>(script.size());
  return ScriptRead::Found;
}

std::string Pass(ScriptPhase phase) { return ScriptPhaseName(phase); }

std::vector<std::string> PassNames(const ScriptReport& report) {
  std::vector<std::string> names;
  for (const auto& pass : report.passes) names.push_back(ScriptPhaseName(pass.phase));
  return names;
}

bool HasAction(const ScriptReport& report, const std::string& command) {
  for (const auto& pass : report.passes) {
    for (const auto& action : pass.actions) {
      if (action.command == command) return true;
    }
  }
  return false;
}

// Records what the sequence asks of the window and of the program, in order.
class FakeWindow : public StartPort {
 public:
  FakeWindow() : host("C:\\Current", "") {}

  RecordingScriptHost host;
  StartSequence* sequence = nullptr;
  std::vector<std::string> events;
  std::string destination = "C:\\Current";
  std::string script;  // the comment ReadScript finds
  bool licenseAccepted = true;
  bool folderAccessible = true;
  std::function<void()> duringExtraction;
  std::function<void()> onWait;  // what the user does while the dialog waits after a fatal error
  int32_t endResult = -1;

  bool has(const std::string& event) const {
    for (const std::string& e : events) {
      if (e == event) return true;
    }
    return false;
  }

  void showIconAndBitmap() override {}
  void prepareTextArea() override {}
  void setDestination(const char* folder) override { destination = folder; }
  void getDestination(char* out, size_t size) override { snprintf(out, size, "%s", destination.c_str()); }
  void showText(const char* text) override { events.push_back(std::string("show ") + text); }
  bool runLicenseDialog() override {
    // As the license dialog's set-up: the pass runs, and a license text waits for an answer.
    if (!sequence->runLicensePass(host)) return true;
    events.push_back(std::string("license ") + Session().licenseText);
    FreeMemory(Session().licenseText);
    Session().licenseText = nullptr;
    return licenseAccepted;
  }
  void enableControl(StartControl control, bool enable) override {
    events.push_back((enable ? "enable " : "disable ") + std::to_string(int(control)));
  }
  void setControlText(StartControl control, const char* text) override {
    events.push_back("text " + std::to_string(int(control)) + " " + text);
  }
  void focusTextArea(bool clear) override { events.push_back(clear ? "clear log" : "keep log"); }
  void messageBox(const char* caption, const char* text) override {
    events.push_back(std::string("box ") + caption + ": " + text);
  }
  void endDialog(int32_t result) override {
    events.push_back("end " + std::to_string(result));
    if (endResult < 0) endResult = result;
  }
  void sendInstall() override {
    events.push_back("send install");
    sequence->onInstall();
  }
  void postInstall() override { events.push_back("post install"); }
  void showWindow() override { events.push_back("show window"); }
  void waitMessage() override {
    events.push_back("wait");
    if (onWait) onWait();
  }
  bool browseForFolder(const char*, char* path, size_t size) override {
    browsedFrom = path;
    snprintf(path, size, "%s", chosenFolder.c_str());
    return true;
  }
  bool canEditDestination() const override { return editable; }
  void focusDestination() override { events.push_back("focus destination"); }

  std::string chosenFolder = "D:\\Chosen";
  std::string browsedFrom;
  bool editable = false;

  bool confirm(const char* question) override {
    events.push_back(std::string("ask ") + question);
    return confirmAnswer;
  }
  bool confirmAnswer = true;

  ScriptHost& scriptHost() override { return host; }
  void currentFolder(char* out, size_t size) override { snprintf(out, size, "%s", "C:\\Current"); }
  ScriptRead readScript() override {
    if (whileReading) whileReading();
    return InstallScript(Session(), script);
  }
  std::function<void()> whileReading;  // what happens while the comment is read
  void makeFolderPath(const char* path) override { events.push_back(std::string("mkdir ") + path); }
  bool setCurrentFolder(const char* path) override {
    if (folderAccessible) host.enterFolder(path);
    return folderAccessible;
  }
  void storeSavePath(const char* path) override { events.push_back(std::string("save ") + path); }
  void runExtraction() override {
    events.push_back("extract");
    if (duringExtraction) duringExtraction();
  }
  void removeTempFolder() override { events.push_back("remove temp"); }
  bool folderExists(const char* path) override {
    return std::find(missingFolders.begin(), missingFolders.end(), path) == missingFolders.end();
  }
  bool removeEmptyFolder(const char* path) override {
    if (std::find(fullFolders.begin(), fullFolders.end(), path) != fullFolders.end()) return false;
    char current[1024];
    host.currentFolder(current, sizeof current);
    events.push_back(std::string("rmdir ") + path + " from " + current);
    return true;
  }
  std::vector<std::string> missingFolders;  // every other folder exists
  std::vector<std::string> fullFolders;     // hold something this run did not make

  bool showsFinish() const override { return finishes; }
  void offerStartProgram(const char* label) override { events.push_back(std::string("offer ") + label); }
  bool startProgramChosen() override { return startChosen; }
  bool finishes = false;
  bool startChosen = true;
};

class StartSequenceTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSession();
    ClearCode(Session());
    window.sequence = &sequence;
    window.host.attach(&Session(), &window);
  }
  void TearDown() override { ResetSession(); }

  std::vector<std::string> passes() { return PassNames(window.host.takeReport()); }

  FakeWindow window;
  StartSequence sequence{Session(), window};
};

TEST_F(StartSequenceTest, InteractiveWithoutScriptShowsTheIntroductionAndWaits) {
  sequence.onInit();
  EXPECT_TRUE(Session().dialogOpen);
  EXPECT_EQ(window.destination, "C:\\Current");
  ASSERT_FALSE(window.events.empty());
  EXPECT_EQ(window.events[0].rfind("show  <ul><li>Press <b>Install</b>", 0), 0u) << window.events[0];
  EXPECT_NE(window.events[0].find(" created automatically before extraction.</lI></ul>"), std::string::npos);
  EXPECT_TRUE(passes().empty());  // the set-up passes need a script
  EXPECT_FALSE(window.has("extract"));
  EXPECT_EQ(window.endResult, -1);

  // Install without a script: the passes around the extraction still run (and find nothing).
  sequence.onInstall();
  const std::vector<std::string> expected = {Pass(PhasePresetup), Pass(PhaseDelete), Pass(PhaseShortcut)};
  EXPECT_EQ(passes(), expected);
  EXPECT_EQ(window.endResult, 1);
}

TEST_F(StartSequenceTest, ScriptTextReplacesIntroductionAndLicenseIsAsked) {
  window.script = "Text=Welcome\nLicense\n{\nTerms\n}";
  sequence.onInit();
  const std::vector<std::string> expected = {Pass(PhaseInit), Pass(PhaseDialog), Pass(PhaseLicense),
                                             Pass(PhaseTempFolder)};
  EXPECT_EQ(passes(), expected);
  EXPECT_TRUE(window.has("show Welcome"));
  EXPECT_TRUE(window.has("license Terms\r\n"));
  EXPECT_EQ(Session().dialogText, nullptr);  // shown and freed
  EXPECT_FALSE(window.has("extract"));
}

TEST_F(StartSequenceTest, SilentRunExtractsInsideSetUpAndEndsCleanly) {
  window.script = "Silent=1\nText=Welcome\nLicense\n{\nTerms\n}";
  sequence.onInit();
  const std::vector<std::string> expected = {Pass(PhaseInit),     Pass(PhaseDialog), Pass(PhaseTempFolder),
                                             Pass(PhasePresetup), Pass(PhaseDelete), Pass(PhaseShortcut)};
  EXPECT_EQ(passes(), expected);
  for (const std::string& e : window.events) EXPECT_NE(e.rfind("show ", 0), 0u) << e;
  EXPECT_FALSE(window.has("license Terms\r\n"));
  EXPECT_TRUE(window.has("mkdir C:\\Current"));
  EXPECT_TRUE(window.has("save C:\\Current"));
  EXPECT_TRUE(window.has("extract"));
  EXPECT_EQ(window.endResult, 1);
  EXPECT_EQ(CurrentExitCode(Session()), ExitCode::Ok);
  EXPECT_EQ(Session().runState, RunState::Running);
  EXPECT_FALSE(Session().extracting);
}

TEST_F(StartSequenceTest, DeclinedLicenseStopsBeforeAnything) {
  window.script = "Silent=2\nLicense=x\n{\nTerms\n}";
  window.licenseAccepted = false;
  sequence.onInit();
  EXPECT_EQ(Session().runState, RunState::UserBreak);
  EXPECT_EQ(window.endResult, 1);
  const std::vector<std::string> expected = {Pass(PhaseInit), Pass(PhaseDialog), Pass(PhaseLicense)};
  EXPECT_EQ(passes(), expected);
  EXPECT_FALSE(window.has("post install"));
  EXPECT_FALSE(window.has("extract"));
}

TEST_F(StartSequenceTest, UnattendedAndTempModeLockTheDestination) {
  window.script = "TempMode";
  sequence.onInit();
  EXPECT_EQ(Session().silentMode, 2);
  EXPECT_TRUE(window.has("disable " + std::to_string(int(StartControl::Destination))));
  EXPECT_TRUE(window.has("disable " + std::to_string(int(StartControl::Browse))));
  EXPECT_TRUE(window.has("post install"));
  EXPECT_FALSE(window.has("extract"));  // starts once the dialog is shown
}

// Without a person at the dialog (no window, or a silent run) the run ends with a warning.
TEST_F(StartSequenceTest, InaccessibleFolderIsAWarningAndNoExtraction) {
  struct Case {
    const char* what;
    bool editable;
    int32_t silentMode;
  } cases[] = {{"no editable box", false, 0}, {"silent", true, 1}, {"progress only", true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSession();
    ClearCode(Session());
    window.events.clear();
    window.endResult = -1;
    window.folderAccessible = false;
    window.editable = c.editable;
    sequence.onInit();
    Session().silentMode = c.silentMode;
    window.destination = "Q:\\nowhere";  // typed by the user
    sequence.onInstall();
    EXPECT_TRUE(window.has("box Error: \"Q:\\nowhere\"\nfolder is not accessible"));
    EXPECT_EQ(CurrentExitCode(Session()), ExitCode::Warning);
    EXPECT_EQ(Session().errorCount, 1);
    EXPECT_EQ(window.endResult, 0);
    EXPECT_FALSE(window.has("extract"));
    EXPECT_FALSE(window.has("save Q:\\nowhere"));
    EXPECT_TRUE(passes().empty());
  }
}

// An interactive dialog once showed the box and then ended the run with 1, the introduction
// already cleared: it now hands the box back, and a corrected folder installs.
TEST_F(StartSequenceTest, InaccessibleFolderGoesBackToTheDestinationBox) {
  window.folderAccessible = false;
  window.editable = true;
  sequence.onInit();
  window.destination = "Q:\\nowhere";
  sequence.onInstall();
  EXPECT_TRUE(window.has("box Error: \"Q:\\nowhere\"\nfolder is not accessible"));
  EXPECT_TRUE(window.has("focus destination"));
  EXPECT_FALSE(window.has("clear log")) << "the introduction stays";
  EXPECT_EQ(window.endResult, -1) << "the dialog stays open";
  EXPECT_EQ(CurrentExitCode(Session()), ExitCode::Ok);
  EXPECT_EQ(Session().errorCount, 0);
  EXPECT_FALSE(Session().extracting);
  EXPECT_FALSE(window.has("extract"));

  window.folderAccessible = true;
  window.destination = "C:\\Good";
  sequence.onInstall();
  EXPECT_TRUE(window.has("clear log"));
  EXPECT_TRUE(window.has("extract"));
  EXPECT_EQ(window.endResult, 1);
  EXPECT_EQ(CurrentExitCode(Session()), ExitCode::Ok);
}

TEST_F(StartSequenceTest, ErrorsTurnInstallIntoCloseWithASummaryByExitCode) {
  struct Case {
    ExitCode code;
    uint32_t summary;
  } cases[] = {
      {ExitCode::CreateFailed, MsgFilesNotCreated},
      {ExitCode::BadData, MsgFilesCorrupt},
      {ExitCode::WriteFailed, MsgErrorsEncountered},
  };
  for (const Case& c : cases) {
    ResetSession();
    ClearCode(Session());
    window.events.clear();
    window.endResult = -1;
    window.duringExtraction = [&] {
      RaiseExitCode(Session(), c.code);
      LogError(Session(), "%s", "broken.txt");
    };
    sequence.onInit();
    sequence.onInstall();
    EXPECT_TRUE(window.has(std::string("box Error: ") + BuiltInMessage(c.summary))) << static_cast<int>(c.code);
    EXPECT_TRUE(window.has("text 0 Close"));
    EXPECT_TRUE(window.has("enable 0"));
    EXPECT_TRUE(Session().closeMode);
    EXPECT_EQ(window.endResult, -1);  // stays open so that the log can be read
    sequence.onInstall();             // now Close
    EXPECT_EQ(window.endResult, 1);
  }
}

// What follows the extraction, by how the extraction ended: the shortcut pass only for a run
// that nobody stopped. The window and the windowless front end run the same sequence.
struct StopCase {
  const char* name;
  bool cancelPressed;  // Cancel in the dialog while extracting
  bool userBreak;      // a prompt was cancelled while extracting
  bool error;          // an entry failed
  bool shortcutPass;
  RunState runState;
};
const StopCase stopCases[] = {
    {"clean", false, false, false, true, RunState::Running},
    {"cancel pressed", true, false, false, false, RunState::Closing},
    {"prompt cancelled", false, true, false, false, RunState::UserBreak},
    // A shortcut to a file that was never written helps nobody.
    {"entry failed", false, false, true, false, RunState::Running},
};
const char* const stopScript = "Shortcut=D,app.exe,,,App\nSetup=app.exe";

TEST_F(StartSequenceTest, ShortcutPassOnlyAfterAnExtractionNobodyStopped) {
  for (const StopCase& c : stopCases) {
    ResetSession();
    window.events.clear();
    window.endResult = -1;
    window.host.takeReport();
    window.script = stopScript;
    window.duringExtraction = [&] {
      if (c.cancelPressed) sequence.onCancel();
      if (c.userBreak) Session().runState = RunState::UserBreak;
      if (c.error) LogError(Session(), "%s", "CRC failed in app.exe");
    };
    sequence.onInit();
    sequence.onInstall();
    const ScriptReport report = window.host.takeReport();
    const std::vector<std::string> names = PassNames(report);
    EXPECT_EQ(std::find(names.begin(), names.end(), Pass(PhaseShortcut)) != names.end(), c.shortcutPass) << c.name;
    EXPECT_EQ(HasAction(report, "Shortcut"), c.shortcutPass) << c.name;
    EXPECT_EQ(Session().runState, c.runState) << c.name;
    EXPECT_TRUE(window.has("extract")) << c.name;
  }
}

// The windowless front end over a recording host: the script from a text, the extraction a
// callback.
class RecordingWindowless : public WindowlessPort {
 public:
  explicit RecordingWindowless(SfxSession& session) : WindowlessPort(session), host("/start", "") {
    host.attach(&session, this);
  }
  bool acceptLicense(const char*) override { return true; }
  ScriptHost& scriptHost() override { return host; }
  ScriptRead readScript() override { return InstallScript(session_, script); }
  void currentFolder(char* out, size_t size) override { snprintf(out, size, "%s", "/start"); }
  void makeFolderPath(const char*) override {}
  bool setCurrentFolder(const char* path) override {
    host.enterFolder(path);
    return true;
  }
  void storeSavePath(const char*) override {}
  void runExtraction() override {
    if (duringExtraction) duringExtraction();
  }
  void removeTempFolder() override {}

  RecordingScriptHost host;
  std::string script;
  std::function<void()> duringExtraction;
};

TEST_F(StartSequenceTest, WindowlessFrontEndStopsTheSameWay) {
  for (const StopCase& c : stopCases) {
    if (c.cancelPressed) continue;  // there is no Cancel button without a window
    ResetSession();
    RecordingWindowless port(Session());
    port.script = stopScript;
    port.duringExtraction = [&] {
      if (c.userBreak) Session().runState = RunState::UserBreak;
      if (c.error) LogError(Session(), "%s", "CRC failed in app.exe");
    };
    port.run();
    const ScriptReport report = port.host.takeReport();
    const std::vector<std::string> names = PassNames(report);
    EXPECT_EQ(std::find(names.begin(), names.end(), Pass(PhaseShortcut)) != names.end(), c.shortcutPass) << c.name;
    EXPECT_EQ(HasAction(report, "Shortcut"), c.shortcutPass) << c.name;
    EXPECT_TRUE(port.ended()) << c.name;
  }
}

// The destination folder Install made (and the missing ones above it) is this run's output: a
// failed or cancelled run removes it again, once the run has left it, while it is empty. A folder
// that was there before, or holds something else, stays.
TEST_F(StartSequenceTest, FailedRunRemovesTheDestinationFoldersItMade) {
  struct Case {
    const char* name;
    bool cancel;
    bool error;
    std::vector<std::string> full;
    std::vector<std::string> removed;
  };
  const std::string product = "C:\\Apps\\New\\Product";
  const std::vector<Case> cases = {
      {"clean run", false, false, {}, {}},
      {"cancelled", true, false, {}, {product, "C:\\Apps\\New"}},
      {"failed", false, true, {}, {product, "C:\\Apps\\New"}},
      {"something else inside", false, true, {product}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSession();
    window.events.clear();
    window.endResult = -1;
    window.missingFolders = {product, "C:\\Apps\\New"};
    window.fullFolders = c.full;
    window.duringExtraction = [&] {
      if (c.cancel) sequence.onCancel();
      if (c.error) LogError(Session(), "%s", "CRC failed in app.exe");
    };
    sequence.onInit();
    window.destination = product + "\\";
    sequence.onInstall();
    std::vector<std::string> removed;
    for (const std::string& e : window.events) {
      if (e.rfind("rmdir ", 0) != 0) continue;
      EXPECT_NE(e.find(" from C:\\Current"), std::string::npos) << e << ": removed from outside";
      removed.push_back(e.substr(6, e.find(" from ") - 6));
    }
    EXPECT_EQ(removed, c.removed);
  }
}

// Encrypted headers hold the script: the password is asked for and checked while it is read.
// When every try failed, the dialog offers no Install that could only fail: it shows the log
// with Close and the wrong-password summary.
TEST_F(StartSequenceTest, HeadersPasswordFailedWhileReadingOffersNoInstall) {
  window.whileReading = [] {
    LogError(Session(), "%s", "CRC failed in the encrypted file setup.exe (wrong password ?)");
    RecordFailureCause(Session(), FailureWrongPassword);
    RaiseExitCode(Session(), ExitCode::BadData);
  };
  sequence.onInit();
  EXPECT_TRUE(window.has(std::string("box Error: ") + BuiltInMessage(MsgSummaryWrongPassword)));
  EXPECT_TRUE(window.has("text 0 Close"));
  EXPECT_TRUE(window.has("disable 1"));
  sequence.onInstall();
  EXPECT_FALSE(window.has("extract"));
  EXPECT_FALSE(window.has("mkdir C:\\Current"));
  EXPECT_EQ(window.endResult, 1);
  EXPECT_EQ(CurrentExitCode(Session()), ExitCode::BadData);
}

// A clean interactive run ends on a finish state: how many files went where, Finish, and a
// checked "Start PROGRAM" when the script names a Setup program; clearing it skips that program.
// Silent, unattended, TempMode, failed and extract-only runs do not wait on it.
TEST_F(StartSequenceTest, CleanInteractiveRunEndsOnTheFinishState) {
  struct Case {
    const char* name;
    std::string script;
    bool unattended;
    bool error;
    bool extractOnly;
    bool startChosen;
    bool finishState;
    const char* offer;  // null: no check box
    bool skipSetup;
  };
  const std::vector<Case> cases = {
      {"with a Setup program, kept", "Setup=\"bin\\app.exe\" /quiet", false, false, false, true, true,
       "offer Start app.exe", false},
      {"with a Setup program, cleared", "Setup=app.exe /quiet", false, false, false, false, true, "offer Start app.exe",
       true},
      {"without a Setup program", "Title=App", false, false, false, true, true, nullptr, false},
      {"extract only", "Setup=app.exe", false, false, true, true, true, nullptr, false},
      {"unattended", "Setup=app.exe", true, false, false, true, false, nullptr, false},
      {"silent script", "Silent=1\nSetup=app.exe", false, false, false, true, false, nullptr, false},
      {"TempMode", "TempMode\nSetup=app.exe", false, false, false, true, false, nullptr, false},
      {"errors", "Setup=app.exe", false, true, false, true, false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSession();
    window.events.clear();
    window.endResult = -1;
    window.finishes = true;
    window.startChosen = c.startChosen;
    window.script = c.script;
    RecordingInterface log;
    Session().userInterface = &log;
    Session().unattended = c.unattended;
    Session().extractOnly = c.extractOnly;
    window.duringExtraction = [&] {
      Session().installedFiles = 7;
      if (c.error) LogError(Session(), "%s", "CRC failed in app.exe");
    };
    sequence.onInit();
    if (!window.has("send install")) sequence.onInstall();
    EXPECT_EQ(Session().finishMode, c.finishState);
    EXPECT_EQ(window.has("text 0 Finish"), c.finishState);
    if (c.offer != nullptr) {
      EXPECT_TRUE(window.has(c.offer));
    }
    EXPECT_EQ(std::count_if(window.events.begin(), window.events.end(),
                            [](const std::string& e) { return e.rfind("offer ", 0) == 0; }),
              c.offer != nullptr ? 1 : 0);
    if (!c.finishState) continue;
    EXPECT_EQ(window.endResult, -1) << "waits for Finish";
    EXPECT_TRUE(window.has("disable 3")) << "no Cancel after a complete installation";
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "I:Installed 7 files to C:\\Current"), log.lines.end());
    sequence.onInstall();  // Finish
    EXPECT_EQ(window.endResult, 1);
    EXPECT_EQ(Session().skipSetup, c.skipSetup);
    EXPECT_EQ(Session().runState, RunState::Running) << "Finish is no cancel";
  }
}

TEST_F(StartSequenceTest, InstallWhileExtractingIsIgnored) {
  int extractions = 0;
  window.duringExtraction = [&] {
    ++extractions;
    sequence.onInstall();  // Enter pressed while the extraction pumps messages
  };
  sequence.onInit();
  sequence.onInstall();
  EXPECT_EQ(extractions, 1);
  EXPECT_EQ(window.endResult, 1);
}

TEST_F(StartSequenceTest, CancelAfterErrorsOnlyStopsTheExtraction) {
  window.duringExtraction = [&] {
    LogError(Session(), "%s", "first error");
    sequence.onCancel();
  };
  sequence.onInit();
  sequence.onInstall();
  EXPECT_EQ(Session().runState, RunState::UserBreak);
  EXPECT_TRUE(window.has(std::string("box Error: ") + BuiltInMessage(MsgErrorsEncountered)));
  EXPECT_EQ(window.endResult, -1);
}

// Cancel while extracting asks first; No goes on as if nothing was pressed.
TEST_F(StartSequenceTest, CancelWhileExtractingAsksFirst) {
  for (bool yes : {false, true}) {
    ResetSession();
    window.events.clear();
    window.endResult = -1;
    window.confirmAnswer = yes;
    window.duringExtraction = [&] { sequence.onCancel(); };
    sequence.onInit();
    sequence.onInstall();
    EXPECT_TRUE(window.has(std::string("ask ") + BuiltInMessage(MsgCancelInstallation))) << yes;
    EXPECT_EQ(Session().runState, yes ? RunState::Closing : RunState::Running) << yes;
    EXPECT_EQ(window.endResult, yes ? 0 : 1) << yes;
  }
  // Before Install nothing is at stake: no question.
  ResetSession();
  window.events.clear();
  sequence.onInit();
  sequence.onCancel();
  EXPECT_FALSE(window.has(std::string("ask ") + BuiltInMessage(MsgCancelInstallation)));
}

// The command line's silent switch: nobody is there, so nothing waits for a person. Errors end
// the dialog without a box (the log and the exit code tell), a fatal stop does not wait, a
// license counts as accepted for /progress too.
TEST_F(StartSequenceTest, UnattendedRunsNeverWaitForAPerson) {
  Session().unattended = true;
  Session().silentFromCommandLine = true;
  Session().silentMode = 2;
  window.script = "License\n{\nTerms\n}";
  window.duringExtraction = [&] {
    RaiseExitCode(Session(), ExitCode::BadData);
    LogError(Session(), "%s", "CRC failed in a.txt");
  };
  sequence.onInit();
  EXPECT_FALSE(window.has("license Terms\r\n"));
  EXPECT_TRUE(window.has("post install"));
  sequence.onInstall();
  for (const std::string& e : window.events) EXPECT_NE(e.rfind("box ", 0), 0u) << e;
  EXPECT_EQ(window.endResult, 1);
  EXPECT_FALSE(Session().closeMode);

  window.events.clear();
  window.script = "Text=x";
  sequence.fatalStopWait();
  EXPECT_FALSE(window.has("wait"));
  EXPECT_FALSE(window.has("show window"));
  EXPECT_EQ(Session().runState, RunState::Closing);
}

// A user's cancel that stopped the run (a prompt's Cancel) ends it quietly: the dialog does not
// stay open with a Close button.
TEST_F(StartSequenceTest, CancelledStopDoesNotWait) {
  window.script = "Text=x";
  sequence.onInit();
  StopRun(Session(), ExitCode::Cancelled);
  sequence.fatalStopWait();
  EXPECT_FALSE(window.has("wait"));
  EXPECT_FALSE(window.has("show window"));
  EXPECT_EQ(Session().runState, RunState::Closing);
}

TEST_F(StartSequenceTest, ExtractOnlyRunsNoProgramAndMakesNoShortcut) {
  Session().extractOnly = true;
  window.script = "Presetup=pre.exe\nShortcut=D,app.exe,,,App\nSetup=app.exe";
  sequence.onInit();
  window.host.takeReport();
  sequence.onInstall();
  const std::vector<std::string> expected = {Pass(PhaseDelete)};
  EXPECT_EQ(passes(), expected);
  EXPECT_TRUE(window.has("extract"));
  EXPECT_EQ(window.endResult, 1);
}

// /D= replaces the script's Path (the box shows it, Install uses it); in TempMode the folder is
// the temporary one.
TEST_F(StartSequenceTest, CommandLineDestinationOverridesThePath) {
  struct Case {
    const char* script;
    bool overridden;
  } cases[] = {
      {"Path=C:\\Script Folder", true},
      {"", true},
      {"TempMode", false},
  };
  for (const Case& c : cases) {
    ResetSession();
    window.events.clear();
    window.script = c.script;
    window.destination = "C:\\Current";
    CopyText(Session().destinationOverride, MaxPathSize, "E:\\Deploy Here");
    sequence.onInit();
    EXPECT_EQ(window.destination == "E:\\Deploy Here", c.overridden) << c.script << ": " << window.destination;
  }
}

TEST_F(StartSequenceTest, CancelBeforeInstallCloses) {
  sequence.onInit();
  sequence.onCancel();
  EXPECT_EQ(Session().runState, RunState::Closing);
  EXPECT_EQ(window.endResult, 0);
}

// The browser opens at the destination as it stands; the folder chosen gets the product folder
// of the script's Path below it (once dropped, leaving the files loose in the folder chosen).
TEST_F(StartSequenceTest, BrowseStartsAtTheDestinationAndKeepsTheProductFolder) {
  sequence.onInit();
  window.destination = "C:\\Program Files\\Notes";
  sequence.onBrowse();
  EXPECT_EQ(window.browsedFrom, "C:\\Program Files\\Notes");
  EXPECT_EQ(window.destination, "D:\\Chosen") << "no script Path: as chosen";

  snprintf(Session().scriptPath, sizeof Session().scriptPath, "%s", "C:\\Program Files\\Caf\xE9 Notes");
  sequence.onBrowse();
  EXPECT_EQ(window.browsedFrom, "D:\\Chosen");
  EXPECT_EQ(window.destination, std::string("D:\\Chosen") + SystemSeparator() + "Caf\xE9 Notes");
}

// The product folder is joined with the system's separator.
TEST(ChosenDestination, AppendsTheLastNameOfThePath) {
  struct Case {
    const char* chosen;
    const char* scriptPath;
    const char* destination;  // a slash stands for the system's separator
  } cases[] = {
      {"D:\\Apps", "C:\\Program Files\\Notes", "D:\\Apps/Notes"},
      {"D:\\", "C:\\Program Files\\Notes", "D:\\Notes"},                 // a drive root
      {"D:\\Apps", "C:\\Program Files\\Notes\\", "D:\\Apps/Notes"},  // trailing separator
      {"D:\\Apps\\notes", "C:\\Program Files\\Notes", "D:\\Apps\\notes"},  // already there
      {"D:\\Apps\\notes\\", "C:\\Program Files\\Notes", "D:\\Apps\\notes\\"},
      {"D:\\Apps", "Notes", "D:\\Apps/Notes"},                             // relative Path
      {"D:\\Apps", "", "D:\\Apps"},                                         // no Path
      {"D:\\Apps", "C:\\", "D:\\Apps"},                                   // a Path without a name
      {"D:\\Apps", "C:", "D:\\Apps"},
  };
  for (const Case& c : cases) {
    char out[MaxPathSize];
    ChosenDestination(c.chosen, c.scriptPath, out, sizeof out);
    std::string destination = c.destination;
    std::replace(destination.begin(), destination.end(), '/', SystemSeparator());
    EXPECT_EQ(out, destination) << c.chosen << " + " << c.scriptPath;
  }
  // A result that would not fit stays the folder chosen.
  char small[12];
  ChosenDestination("D:\\Apps", "C:\\Notes", small, sizeof small);
  EXPECT_STREQ(small, "D:\\Apps");
}

TEST_F(StartSequenceTest, FatalStopWithNothingToReadClosesAtOnce) {
  sequence.onInit();
  Session().tempMode = true;
  sequence.fatalStopWait();
  EXPECT_TRUE(window.has("text 0 Close"));
  EXPECT_TRUE(window.has("send install"));
  EXPECT_FALSE(window.has("wait"));
  EXPECT_EQ(Session().runState, RunState::Closing);
  EXPECT_TRUE(window.has("remove temp"));
}

TEST_F(StartSequenceTest, FatalStopWaitsForTheUserToClose) {
  window.script = "Text=x";
  sequence.onInit();
  int waits = 0;
  window.onWait = [&] {
    if (++waits == 3) sequence.onInstall();  // the user presses Close
  };
  sequence.fatalStopWait();
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(Session().runState, RunState::Closing);
  EXPECT_FALSE(window.has("send install"));
  EXPECT_FALSE(window.has("remove temp"));
}

}  // namespace
}  // namespace qiz
