// The main sequence with the windowless start: which runs start the setup program, the exit
// codes, the temporary folder and the wiping of the password, with a real setup program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "driver/command_line.h"
#include "driver/main_sequence.h"
#include "driver/script.h"
#include "driver/sfx_session.h"
#include "driver/start_sequence.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/session_fixture.h"

namespace qiz {
namespace {

// What the fake archive holds and what its extraction does; the front end takes plain functions.
struct FakeArchive {
  std::string script;
  std::string marker;  // where the setup program writes its arguments
  ExitCode extractionError = ExitCode::Ok;
  int setupExit = 0;  // the extracted setup program's own exit code
  bool userBreak = false;
  bool extracted = false;
};
FakeArchive fake;

ScriptRead ReadFakeScript(SfxSession& session) {
  if (fake.script.empty()) return ScriptRead::Missing;
  session.scriptText = static_cast<char*>(AllocMemory(fake.script.size() + 1));
  CopyText(session.scriptText, fake.script.size() + 1, fake.script.c_str());
  session.scriptLength = static_cast<int32_t>(fake.script.size());
  return ScriptRead::Found;
}

// "Extracts" a setup program into the current folder, then reports what the case asks for.
void FakeExtraction(SfxSession& session) {
  fake.extracted = true;
  CopyText(session.password, sizeof session.password, "secret");
  WriteWholeFile("setup.exe", "#!/bin/sh\nprintf '%s|%s' \"$*\" \"$sfxname\" > '" + fake.marker + "'\nexit " +
                                  std::to_string(fake.setupExit) + "\n");
  chmod("setup.exe", 0755);
  if (fake.extractionError != ExitCode::Ok) {
    RaiseExitCode(Session(), fake.extractionError);
    session.errorCount++;
  }
  if (fake.userBreak) session.runState = RunState::UserBreak;
}

class AcceptingStart : public WindowlessStart {
 public:
  AcceptingStart() : WindowlessStart(ReadFakeScript, FakeExtraction) {}
  bool acceptLicense(const char*) override { return true; }
};

// A front end whose dialog reports that it could not be made, after the run had gone far enough
// that the setup program would otherwise start.
class UncreatableStart : public WindowlessStart {
 public:
  UncreatableStart() : WindowlessStart(ReadFakeScript, FakeExtraction) {}
  bool runStartDialog(SfxSession& session) override {
    WindowlessStart::runStartDialog(session);
    return false;
  }
};

class MainSequenceTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    GetCurrentFolder(savedFolder, sizeof savedFolder);
    const char* tmp = getenv("TMPDIR");
    savedTmp = tmp != nullptr ? tmp : "";
    setenv("TMPDIR", folder.path().c_str(), 1);
    fake = FakeArchive();
    fake.marker = folder.path("marker");
  }
  void TearDown() override {
    EXPECT_EQ(chdir(savedFolder), 0);
    if (savedTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", savedTmp.c_str(), 1);
    SessionTest::TearDown();
  }
  TempFolder folder;
  char savedFolder[MaxPathSize];
  std::string savedTmp;
};

TEST_F(MainSequenceTest, CleanTempModeRunStartsSetupAndRemovesTheFolder) {
  fake.script = "TempMode\r\nSetup=setup.exe first\r\n";
  WindowlessStart start(ReadFakeScript, FakeExtraction);
  const uint32_t code = RunMainSequence(Session(), "\"C:\\dl\\app.exe\" /s", start);
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(FileExists(fake.marker));
  // The tail (with the switch) follows the script's parameters; "sfxname" is the module path.
  EXPECT_EQ(ReadWholeFile(fake.marker), std::string("first /s|") + Session().modulePath);
  EXPECT_NE(Session().modulePath[0], 0);
  EXPECT_FALSE(FileExists(folder.path("QizSFX0")));
  EXPECT_EQ(Session().runState, RunState::Closing);
  EXPECT_EQ(Session().password[0], 0);
  EXPECT_EQ(Session().scriptText, nullptr);
}

TEST_F(MainSequenceTest, OutcomesThatSuppressTheSetupProgram) {
  struct Case {
    const char* script;
    const char* commandLine;
    ExitCode error;
    bool userBreak;
    bool acceptLicense;
    uint32_t code;
    bool setupRuns;
    bool extracted;
  } cases[] = {
      {"TempMode\nSetup=setup.exe", "app", ExitCode::Ok, false, false, 0, true, true},
      {"TempMode\nSetup=setup.exe", "app", ExitCode::BadData, false, false, 3, false, true},
      {"TempMode\nSetup=setup.exe", "app", ExitCode::Ok, true, false, 255, false, true},
      // A license nobody accepts stops the run before extraction.
      {"TempMode\nLicense\n{\nterms\n}\nSetup=setup.exe", "app", ExitCode::Ok, false, false, 255, false, false},
      {"TempMode\nLicense\n{\nterms\n}\nSetup=setup.exe", "app", ExitCode::Ok, false, true, 0, true, true},
      // Silent mode 1 from the command line never shows the license.
      {"TempMode\nLicense\n{\nterms\n}\nSetup=setup.exe", "app /S", ExitCode::Ok, false, false, 0, true, true},
  };
  for (const Case& c : cases) {
    ResetSession();
    Session().userInterface = &ui;
    fake.script = c.script;
    fake.extractionError = c.error;
    fake.userBreak = c.userBreak;
    fake.extracted = false;
    remove(fake.marker.c_str());
    AcceptingStart accepting;
    WindowlessStart declining(ReadFakeScript, FakeExtraction);
    StartFrontEnd& start = c.acceptLicense ? static_cast<StartFrontEnd&>(accepting) : declining;
    const uint32_t code = RunMainSequence(Session(), c.commandLine, start);
    EXPECT_EQ(code, c.code) << c.script << " / " << c.commandLine;
    EXPECT_EQ(FileExists(fake.marker), c.setupRuns) << c.script << " / " << c.commandLine;
    EXPECT_EQ(fake.extracted, c.extracted) << c.script << " / " << c.commandLine;
    EXPECT_FALSE(FileExists(folder.path("QizSFX0"))) << c.script;
    EXPECT_EQ(chdir(folder.path().c_str()), 0);
  }
}

TEST_F(MainSequenceTest, InaccessibleDestinationIsAWarningWithoutExtraction) {
  WriteWholeFile(folder.path("blocker"), "x");
  fake.script = "Path=" + folder.path("blocker") + "/sub\nSetup=setup.exe";
  WindowlessStart start(ReadFakeScript, FakeExtraction);
  const uint32_t code = RunMainSequence(Session(), "app", start);
  EXPECT_EQ(code, 1u);
  EXPECT_FALSE(fake.extracted);
  EXPECT_FALSE(FileExists(fake.marker));
  EXPECT_EQ(Session().errorCount, 1);
}

// The setup program is the installation's own step: one that cannot be started fails the run
// with its own code, and the exit code of one the run waited for is the run's. Unattended, the
// failure is only logged.
TEST_F(MainSequenceTest, SetupProgramOutcomesReachTheExitCode) {
  struct Case {
    const char* script;
    const char* commandLine;
    int setupExit;
    uint32_t code;
    bool box;
  } cases[] = {
      {"TempMode\nSetup=setup.exe", "app /s", 7, 7, false},
      {"TempMode\nSetup=setup.exe", "app /s", 0, 0, false},
      {"TempMode\nSetup=no_such_setup.exe", "app /s", 0, uint32_t(ExitCode::SetupFailed), false},
      {"TempMode\nSetup=no_such_setup.exe", "app", 0, uint32_t(ExitCode::SetupFailed), true},
      // A program the run does not wait for keeps its code to itself.
      {"Setup=setup.exe", "app /s", 7, 0, false},
  };
  for (const Case& c : cases) {
    ResetSession();
    Session().userInterface = &ui;
    ui.prompts.clear();
    ui.lines.clear();
    fake.script = c.script;
    fake.setupExit = c.setupExit;
    WindowlessStart start(ReadFakeScript, FakeExtraction);
    EXPECT_EQ(RunMainSequence(Session(), c.commandLine, start), c.code) << c.script << " / " << c.commandLine;
    const bool boxShown = !ui.prompts.empty() && ui.prompts[0].find("no_such_setup.exe") != std::string::npos;
    EXPECT_EQ(boxShown, c.box) << c.script << " / " << c.commandLine;
    if (c.code == uint32_t(ExitCode::SetupFailed)) {
      EXPECT_FALSE(ui.lines.empty());
      if (!ui.lines.empty()) {
        EXPECT_EQ(ui.lines.back().rfind("E:Cannot start the setup program", 0), 0u) << ui.lines.back();
      }
    }
    EXPECT_EQ(chdir(folder.path().c_str()), 0);
  }
}

// An unattended encrypted install takes its password from a file or a variable, never from the
// command line itself; the variable is gone before any setup program starts. A source that
// gives nothing fails the run before extraction.
TEST_F(MainSequenceTest, PasswordFromAFileOrTheEnvironment) {
  WriteWholeFile(folder.path("pw.txt"), "from file\r\nsecond line\n");
  WriteWholeFile(folder.path("empty.txt"), "");
  struct Case {
    std::string commandLine;
    const char* variable;
    const char* expected;  // null: the run fails
  } cases[] = {
      {"app /s /password-file=" + folder.path("pw.txt"), nullptr, "from file"},
      {"app /s /password-env=QIZ_TEST_PASSWORD", "from variable", "from variable"},
      {"app /s /password-file=" + folder.path("empty.txt"), nullptr, nullptr},
      {"app /s /password-file=" + folder.path("absent.txt"), nullptr, nullptr},
      {"app /s /password-env=QIZ_TEST_PASSWORD", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ResetSession();
    Session().userInterface = &ui;
    ui.lines.clear();
    if (c.variable != nullptr) setenv("QIZ_TEST_PASSWORD", c.variable, 1);
    else unsetenv("QIZ_TEST_PASSWORD");
    ParseCommandLine(c.commandLine.c_str(), Session());
    const bool taken = TakeDeploymentPassword(Session());
    EXPECT_EQ(taken, c.expected != nullptr) << c.commandLine;
    EXPECT_STREQ(Session().password, c.expected != nullptr ? c.expected : "") << c.commandLine;
    EXPECT_EQ(getenv("QIZ_TEST_PASSWORD"), nullptr) << c.commandLine;
    if (c.expected == nullptr) {
      EXPECT_EQ(CurrentExitCode(Session()), ExitCode::Fatal);
      ASSERT_FALSE(ui.lines.empty());
      EXPECT_EQ(ui.lines[0].rfind("E:Cannot read the password from", 0), 0u) << ui.lines[0];
    }
    ClearCode(Session());
  }
}

// /log= keeps every line of the message log and the exit code; /? shows the options and ends.
TEST_F(MainSequenceTest, LogFileAndUsage) {
  const std::string log = folder.path("run.log");
  fake.script = "TempMode\nSetup=no_such_setup.exe";
  WindowlessStart start(ReadFakeScript, FakeExtraction);
  EXPECT_EQ(RunMainSequence(Session(), ("app /s /log=" + log).c_str(), start), uint32_t(ExitCode::SetupFailed));
  const std::string written = ReadWholeFile(log);
  EXPECT_NE(written.find("error: Cannot start the setup program no_such_setup.exe"), std::string::npos) << written;
  EXPECT_NE(written.find("exit code 10\r\n"), std::string::npos) << written;

  ResetSession();
  Session().userInterface = &ui;
  ui.prompts.clear();
  fake.extracted = false;
  EXPECT_EQ(RunMainSequence(Session(), "app /?", start), 0u);
  EXPECT_FALSE(fake.extracted);
  ASSERT_EQ(ui.prompts.size(), 1u);
  EXPECT_NE(ui.prompts[0].find("/D=FOLDER"), std::string::npos) << ui.prompts[0];
  EXPECT_NE(ui.prompts[0].find("/password-env=NAME"), std::string::npos) << ui.prompts[0];

  // A log file that cannot be written is an error before anything happens.
  ResetSession();
  Session().userInterface = &ui;
  EXPECT_EQ(RunMainSequence(Session(), ("app /s /log=" + folder.path("no/such/folder/x.log")).c_str(), start),
            uint32_t(ExitCode::CreateFailed));
  EXPECT_FALSE(fake.extracted);
}

TEST_F(MainSequenceTest, StartDialogThatCannotBeCreatedFailsWithoutSetup) {
  fake.script = "TempMode\nSetup=setup.exe";
  UncreatableStart start;
  const uint32_t code = RunMainSequence(Session(), "app", start);
  EXPECT_EQ(code, uint32_t(ExitCode::Fatal));
  EXPECT_FALSE(FileExists(fake.marker));
  EXPECT_FALSE(FileExists(folder.path("QizSFX0")));
}

}  // namespace
}  // namespace qiz
