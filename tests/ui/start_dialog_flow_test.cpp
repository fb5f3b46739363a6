/*
 * Drives the start dialog's logic through a recording fake window and checks the order of what it
 * asks for. StartDialogFlow calls the FakePort for every window and program action, and FakePort
 * appends each of these as a short string to events. Hooks such as duringExtraction, onWait and
 * sendInstall call back into the flow, which simulates the user acting while the flow is still
 * inside a call. The session and the exit code are global, so they are reset around every test.
 * Tests call onInit first, then onInstall, onCancel, onBrowse or fatalStopWait.
 */
#include "ui/start_dialog_flow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/sfx_session.h"
#include "platform/error_state.h"
#include "platform/user_interface.h"
#include "ui/message_table.h"

namespace qiz {
namespace {

// Makes a heap copy that the session can take over; test 617 expects dialogText to be null once it
// has been shown.
char* OwnedText(const char* text) {
  char* copy = static_cast<char*>(malloc(strlen(text) + 1));
  strcpy(copy, text);
  return copy;
}

// Records what the logic asks of the window and of the program, in order.
class FakePort : public StartDialogPort {
 public:
  std::vector<std::string> events;
  // Starts equal to what currentFolder reports, so an untouched dialog installs to "C:\Current".
  std::string destination = "C:\\Current";
  const char* script = nullptr;      // the comment ReadScript finds
  const char* dialogText = nullptr;  // what PhaseDialog leaves in dialogText
  bool licenseAccepted = true;
  bool folderAccessible = true;
  std::function<void()> duringExtraction;
  std::function<void()> onWait;  // what the user does while the dialog waits after a fatal error
  // Set in the fixture's SetUp; sendInstall needs it to call back into the flow.
  StartDialogFlow* flow = nullptr;
  // Keeps only the first endDialog result, and -1 means the dialog is still open. This lets later
  // calls, such as a Close after a cancel, leave the checked result alone.
  int32_t endResult = -1;

  bool has(const std::string& event) const {
    for (const std::string& e : events) {
      if (e == event) return true;
    }
    return false;
  }
  std::vector<std::string> passes() const {
    // Keeps only the events that start with "pass ". rfind with position 0 tests for that prefix.
    std::vector<std::string> result;
    for (const std::string& e : events) {
      if (e.rfind("pass ", 0) == 0) result.push_back(e);
    }
    return result;
  }

  void* window() override { return this; }
  void showIconAndBitmap() override {}
  void prepareTextArea() override {}
  void setDestination(const char* folder) override { destination = folder; }
  void getDestination(char* out, size_t size) override {
    // snprintf cuts the folder to the caller's size and always terminates it.
    snprintf(out, size, "%s", destination.c_str());
  }
  void showText(const char* text) override { events.push_back(std::string("show ") + text); }
  bool runLicenseDialog() override {
    events.push_back("license");
    return licenseAccepted;
  }
  void enableControl(int32_t id, bool enable) override {
    events.push_back((enable ? "enable " : "disable ") + std::to_string(id));
  }
  void setControlText(int32_t id, const char* text) override {
    events.push_back("text " + std::to_string(id) + " " + text);
  }
  void focusTextArea(bool clear) override { events.push_back(clear ? "clear log" : "keep log"); }
  void messageBox(const char* caption, const char* text) override {
    events.push_back(std::string("box ") + caption + ": " + text);
  }
  void endDialog(int32_t result) override {
    events.push_back("end " + std::to_string(result));
    if (endResult < 0) endResult = result;
  }
  // Calls onInstall at once, as if the window had delivered the message.
  void sendInstall() override {
    events.push_back("send install");
    flow->onInstall();
  }
  void postInstall() override { events.push_back("post install"); }
  void showWindow() override { events.push_back("show window"); }
  // Runs onWait on every wait, so a test can press Close on a chosen wait.
  void waitMessage() override {
    events.push_back("wait");
    if (onWait) onWait();
  }
  // Browsing always picks "D:\Chosen" and reports success.
  bool browseForFolder(const char*, char* path, size_t size) override {
    snprintf(path, size, "%s", "D:\\Chosen");
    return true;
  }
  void currentFolder(char* out, size_t size) override { snprintf(out, size, "%s", "C:\\Current"); }
  // With no script set, the session's script fields stay as ResetSession left them.
  void readScript() override {
    if (script != nullptr) {
      Session().scriptText = OwnedText(script);
      Session().scriptLength = static_cast<int32_t>(strlen(script));
    }
  }
  void runPass(ScriptPhase phase) override {
    events.push_back("pass " + std::to_string(phase));
    // Only the dialog pass leaves a text, just as the script's dialog section would.
    if (phase == PhaseDialog && dialogText != nullptr) Session().dialogText = OwnedText(dialogText);
  }
  void makeFolderPath(const char* path) override { events.push_back(std::string("mkdir ") + path); }
  bool setCurrentFolder(const char*) override { return folderAccessible; }
  void storeSavePath(const char* path) override { events.push_back(std::string("save ") + path); }
  void runExtraction() override {
    events.push_back("extract");
    if (duringExtraction) duringExtraction();
  }
  void removeTempFolder() override { events.push_back("remove temp"); }
};

class StartDialogFlowTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSession();
    ClearCode();
    port.flow = &flow;
  }
  void TearDown() override { ResetSession(); }

  FakePort port;
  // port is declared before flow, so it is constructed first and is already valid when flow
  // receives it.
  StartDialogFlow flow{port};
};

std::string Pass(ScriptPhase phase) { return "pass " + std::to_string(phase); }

// Without a script, onInit shows the built-in introduction, runs no script pass and leaves the
// dialog open.
TEST_F(StartDialogFlowTest, InteractiveWithoutScriptShowsTheIntroductionAndWaits) {
  flow.onInit();
  EXPECT_EQ(Session().startDialog, &port);
  EXPECT_EQ(port.destination, "C:\\Current");
  ASSERT_FALSE(port.events.empty());
  EXPECT_EQ(port.events[0].rfind("show  <ul><li>Press <b>Install</b>", 0), 0u) << port.events[0];
  EXPECT_NE(port.events[0].find(" created automatically before extraction.</lI></ul>"),
            std::string::npos);
  EXPECT_TRUE(port.passes().empty());
  EXPECT_FALSE(port.has("extract"));
  EXPECT_EQ(port.endResult, -1);
}

TEST_F(StartDialogFlowTest, ScriptTextReplacesIntroductionAndLicenseIsAsked) {
  port.script = "Text=hello";
  port.dialogText = "Welcome";
  flow.onInit();
  // With a script, onInit runs three passes and stops before extraction, waiting for Install.
  std::vector<std::string> expected = {Pass(PhaseInit), Pass(PhaseDialog), Pass(PhaseTempFolder)};
  EXPECT_EQ(port.passes(), expected);
  EXPECT_TRUE(port.has("show Welcome"));
  EXPECT_TRUE(port.has("license"));
  EXPECT_EQ(Session().dialogText, nullptr);  // shown and freed
  EXPECT_FALSE(port.has("extract"));
}

// In silent mode 1, extraction runs inside onInit and nothing is shown; the dialog ends with 1 and
// exit code Ok.
TEST_F(StartDialogFlowTest, SilentRunExtractsInsideSetUpAndEndsCleanly) {
  port.script = "Silent=1";
  Session().silentMode = 1;
  port.dialogText = "Welcome";
  flow.onInit();
  std::vector<std::string> expected = {Pass(PhaseInit),     Pass(PhaseDialog), Pass(PhaseTempFolder),
                                       Pass(PhasePresetup), Pass(PhaseDelete), Pass(PhaseShortcut)};
  EXPECT_EQ(port.passes(), expected);
  for (const std::string& e : port.events) EXPECT_NE(e.rfind("show ", 0), 0u) << e;
  EXPECT_FALSE(port.has("license"));
  EXPECT_TRUE(port.has("mkdir C:\\Current"));
  EXPECT_TRUE(port.has("save C:\\Current"));
  EXPECT_TRUE(port.has("extract"));
  EXPECT_EQ(port.endResult, 1);
  EXPECT_EQ(CurrentExitCode(), ExitCode::Ok);
  EXPECT_EQ(Session().runState, RunState::Running);
  EXPECT_FALSE(Session().extracting);
}

// A declined license marks a user break and ends the dialog before the temp-folder pass or any
// install.
TEST_F(StartDialogFlowTest, DeclinedLicenseStopsBeforeAnything) {
  port.script = "License=x";
  port.licenseAccepted = false;
  Session().silentMode = 2;
  flow.onInit();
  EXPECT_EQ(Session().runState, RunState::UserBreak);
  EXPECT_EQ(port.endResult, 1);
  EXPECT_FALSE(port.has(Pass(PhaseTempFolder)));
  EXPECT_FALSE(port.has("post install"));
  EXPECT_FALSE(port.has("extract"));
}

// In unattended mode with a temp folder, controls 101 and 102 are disabled and Install is posted,
// not sent, so extraction waits until the dialog runs its messages.
TEST_F(StartDialogFlowTest, UnattendedAndTempModeLockTheDestination) {
  port.script = "Silent=2";
  Session().silentMode = 2;
  Session().tempMode = true;
  flow.onInit();
  EXPECT_TRUE(port.has("disable 101"));
  EXPECT_TRUE(port.has("disable 102"));
  EXPECT_TRUE(port.has("post install"));
  EXPECT_FALSE(port.has("extract"));  // starts once the dialog is shown
}

// An inaccessible folder counts one error and a Warning exit code, ends the dialog with 0 and
// neither saves the path nor extracts.
TEST_F(StartDialogFlowTest, InaccessibleFolderIsAWarningAndNoExtraction) {
  port.folderAccessible = false;
  flow.onInit();
  port.destination = "Q:\\nowhere";  // typed by the user
  flow.onInstall();
  EXPECT_TRUE(port.has("box Error: \"Q:\\nowhere\"\nfolder is not accessible"));
  EXPECT_EQ(CurrentExitCode(), ExitCode::Warning);
  EXPECT_EQ(Session().errorCount, 1);
  EXPECT_EQ(port.endResult, 0);
  EXPECT_FALSE(port.has("extract"));
  EXPECT_FALSE(port.has("save Q:\\nowhere"));
}

TEST_F(StartDialogFlowTest, ErrorsTurnInstallIntoCloseWithASummaryByExitCode) {
  struct Case {
    ExitCode code;
    uint32_t summary;
  } cases[] = {
      {ExitCode::CreateFailed, MsgFilesNotCreated},
      {ExitCode::BadData, MsgFilesCorrupt},
      {ExitCode::WriteFailed, MsgErrorsEncountered},
  };
  // The same port and flow are reused, so each case clears the session, the code, the events and
  // endResult first.
  for (const Case& c : cases) {
    ResetSession();
    ClearCode();
    port.events.clear();
    port.endResult = -1;
    port.duringExtraction = [&] {
      RaiseExitCode(c.code);
      LogError("%s", "broken.txt");
    };
    flow.onInit();
    flow.onInstall();
    // The summary box shows a different built-in message for each exit code.
    EXPECT_TRUE(port.has(std::string("box Error: ") + BuiltInMessage(c.summary)))
        << static_cast<int>(c.code);
    EXPECT_TRUE(port.has("text 1 Close"));
    EXPECT_TRUE(port.has("enable 1"));
    EXPECT_TRUE(Session().closeMode);
    EXPECT_EQ(port.endResult, -1);  // stays open so that the log can be read
    flow.onInstall();               // now Close
    EXPECT_EQ(port.endResult, 1);
  }
}

// A cancel during an extraction without errors closes at once with 0 and skips the shortcut pass.
TEST_F(StartDialogFlowTest, CancelDuringCleanExtractionEndsTheDialogAtOnce) {
  port.duringExtraction = [&] { flow.onCancel(); };
  flow.onInit();
  flow.onInstall();
  EXPECT_EQ(Session().runState, RunState::Closing);
  EXPECT_EQ(port.endResult, 0);
  EXPECT_FALSE(port.has(Pass(PhaseShortcut)));
}

// After an error, a cancel only marks a user break; the dialog stays open and shows the error
// summary.
TEST_F(StartDialogFlowTest, CancelAfterErrorsOnlyStopsTheExtraction) {
  port.duringExtraction = [&] {
    LogError("%s", "first error");
    flow.onCancel();
  };
  flow.onInit();
  flow.onInstall();
  EXPECT_EQ(Session().runState, RunState::UserBreak);
  EXPECT_TRUE(port.has(std::string("box Error: ") + BuiltInMessage(MsgErrorsEncountered)));
  EXPECT_EQ(port.endResult, -1);
}

// A second Install that arrives during extraction does not start another one, and the first still
// ends the dialog with 1.
TEST_F(StartDialogFlowTest, InstallWhileExtractingIsIgnored) {
  int extractions = 0;
  port.duringExtraction = [&] {
    ++extractions;
    flow.onInstall();  // Enter pressed while the extraction pumps messages
  };
  flow.onInit();
  flow.onInstall();
  EXPECT_EQ(extractions, 1);
  EXPECT_EQ(port.endResult, 1);
}

TEST_F(StartDialogFlowTest, CancelBeforeInstallCloses) {
  flow.onInit();
  flow.onCancel();
  EXPECT_EQ(Session().runState, RunState::Closing);
  EXPECT_EQ(port.endResult, 0);
}

TEST_F(StartDialogFlowTest, BrowseFillsTheDestination) {
  flow.onInit();
  flow.onBrowse();
  EXPECT_EQ(port.destination, "D:\\Chosen");
}

// In temp mode with no script, fatalStopWait relabels the button Close, sends Install itself
// without waiting, and removes the temp folder.
TEST_F(StartDialogFlowTest, FatalStopWithNothingToReadClosesAtOnce) {
  flow.onInit();
  Session().tempMode = true;
  flow.fatalStopWait();
  EXPECT_TRUE(port.has("text 1 Close"));
  EXPECT_TRUE(port.has("send install"));
  EXPECT_FALSE(port.has("wait"));
  EXPECT_EQ(Session().runState, RunState::Closing);
  EXPECT_TRUE(port.has("remove temp"));
}

// With a script, fatalStopWait keeps waiting until the user presses Close on the third wait. It
// sends no Install and does not remove the temp folder.
TEST_F(StartDialogFlowTest, FatalStopWaitsForTheUserToClose) {
  port.script = "Text=x";
  flow.onInit();
  int waits = 0;
  port.onWait = [&] {
    if (++waits == 3) flow.onInstall();  // the user presses Close
  };
  flow.fatalStopWait();
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(Session().runState, RunState::Closing);
  EXPECT_FALSE(port.has("send install"));
  EXPECT_FALSE(port.has("remove temp"));
}

}  // namespace
}  // namespace qiz
