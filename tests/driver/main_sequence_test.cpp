// The main sequence with the windowless start: which runs start the setup program, the exit
// codes, the temporary folder and the wiping of the password, with a real setup program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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
  WriteWholeFile("setup.exe", "#!/bin/sh\nprintf '%s|%s' \"$*\" \"$sfxname\" > '" + fake.marker + "'\n");
  chmod("setup.exe", 0755);
  if (fake.extractionError != ExitCode::Ok) {
    RaiseExitCode(fake.extractionError);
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
