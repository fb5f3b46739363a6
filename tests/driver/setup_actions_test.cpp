// Setup launch and finishing actions: command splitting, real child processes, Delete and the
// temporary folder on a real file system, remembered folders and shortcut files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "driver/setup_actions.h"
#include "driver/sfx_session.h"
#include "platform/paths.h"
#include "platform/setup_services.h"
#include "platform/text.h"
#include "tests/support/session_fixture.h"

namespace qiz {
namespace {

// Quoted names end at their closing quote, or at the end of the command when the quote is never
// closed, and the text after the quote is kept with its leading space. Unquoted names end at the
// first space, which is dropped. When the command has no parameters, the tail becomes the
// parameters. An .INF file, in any letter case, gets the "Install" verb.
TEST(SetupCommandTest, SplitsFileAndParameters) {
  struct Case {
    const char* command;
    const char* tail;
    const char* file;
    const char* parameters;
    const char* verb;
  } cases[] = {
      {"setup.exe", "", "setup.exe", "", nullptr},
      {"setup.exe -q now", "", "setup.exe", "-q now", nullptr},
      {"\"C:\\Program Files\\s.exe\" /q", "", "C:\\Program Files\\s.exe", " /q", nullptr},
      {"\"C:\\Program Files\\s.exe\"", " /s", "C:\\Program Files\\s.exe", " /s", nullptr},
      {"s.exe", "/s", "s.exe", "/s", nullptr},
      {"setup.exe/s", "", "setup.exe/s", "/s", nullptr},
      {"\"unterminated name", "", "unterminated name", "", nullptr},
      {"driver.INF", "", "driver.INF", "", "Install"},
      {"readme.txt", "", "readme.txt", "", nullptr},
  };
  for (const Case& c : cases) {
    SetupLaunch launch;
    ASSERT_TRUE(PrepareSetupCommand(c.command, c.tail, launch)) << c.command;
    EXPECT_STREQ(launch.file, c.file) << c.command;
    EXPECT_STREQ(launch.parameters, c.parameters) << c.command;
    if (c.verb == nullptr) {
      EXPECT_EQ(launch.verb, nullptr) << c.command;
    } else {
      ASSERT_NE(launch.verb, nullptr) << c.command;
      EXPECT_STREQ(launch.verb, c.verb) << c.command;
    }
  }
  SetupLaunch launch;
  // A command of SetupCommandLimit characters is refused, while one character less is accepted
  // even with a tail added, so the tail does not count toward the limit.
  EXPECT_FALSE(PrepareSetupCommand(std::string(SetupCommandLimit, 'x').c_str(), "", launch));
  EXPECT_TRUE(PrepareSetupCommand(std::string(SetupCommandLimit - 1, 'x').c_str(), " /s", launch));
}

// Expected pauses: an .exe in any letter case, with or without a folder, gets 0. Another file gets
// 7000 in TempMode and 1000 otherwise. A pre-setup file without .exe gets 200. For "a.exe.txt"
// only the last extension counts.
TEST(SetupCommandTest, PauseAfterStart) {
  struct Case {
    const char* file;
    bool presetup;
    bool tempMode;
    uint32_t pause;
  } cases[] = {
      {"C:\\a\\setup.exe", false, true, 0},  {"SETUP.EXE", true, false, 0},
      {"readme.txt", false, true, 7000},     {"readme.txt", false, false, 1000},
      {"notes", true, true, 200},            {"a.exe.txt", false, false, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetupPauseMilliseconds(c.file, c.presetup, c.tempMode), c.pause) << c.file;
  }
}

// Changes the current folder for one test.
class CurrentFolderScope {
 public:
  // Saves the current folder before changing it. The destructor changes back, so later tests start
  // in the same folder even after a failed check here.
  explicit CurrentFolderScope(const std::string& folder) {
    GetCurrentFolder(saved_, sizeof saved_);
    EXPECT_EQ(chdir(folder.c_str()), 0);
  }
  ~CurrentFolderScope() { EXPECT_EQ(chdir(saved_), 0); }

 private:
  char saved_[MaxPathSize];
};

// Writes a shell script and marks it executable (0755), so that RunSetupCommand starts a real
// child process.
void WriteProgram(const std::string& path, const std::string& body) {
  WriteWholeFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

// Polls 400 times at 25 ms, up to about ten seconds, for a file written by a child that runs on
// its own.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 400; ++i) {
    if (FileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

class SetupLaunchTest : public SessionTest {
 protected:
  TempFolder folder;
};

TEST_F(SetupLaunchTest, PresetupWaitsAndGetsArgumentsTailAndModulePath) {
  const std::string report = folder.path("report");
  // The child sleeps 0.2 s, then writes to a .tmp file and renames it, so the report exists only
  // once it is complete. Its presence on return proves the call waited for the child. Each
  // argument is printed in brackets: "two words" stays one argument, the command tail " /S"
  // arrives as the third, and sfxname reaches the child's environment.
  WriteProgram(folder.path("pre.exe"),
               "sleep 0.2\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + report +
                   ".tmp'\nprintf '|%s' \"$sfxname\" >> '" + report + ".tmp'\nmv '" + report + ".tmp' '" +
                   report + "'\n");
  CurrentFolderScope scope(folder.path());
  SfxSession& session = Session();
  CopyText(session.commandTail, sizeof session.commandTail, " /S");
  setenv("sfxname", "/media/setup.sfx", 1);
  SfxScriptHost host(session);
  RunSetupCommand(session, host, "pre.exe one \"two words\"", true);
  // The pre-setup program has been waited for: its report is complete on return.
  ASSERT_TRUE(FileExists(report));
  EXPECT_EQ(ReadWholeFile(report), "[one][two words][/S]|/media/setup.sfx");
}

TEST_F(SetupLaunchTest, SetupProgramOfNormalRunIsNotWaitedFor) {
  const std::string go = folder.path("go");
  const std::string done = folder.path("done");
  // The child loops until "go" exists, up to 400 times 25 ms, so "done" cannot appear before the
  // test writes "go".
  WriteProgram(folder.path("setup.exe"),
               "i=0\nwhile [ ! -e '" + go + "' ] && [ $i -lt 400 ]; do sleep 0.025; i=$((i+1)); done\n"
               "touch '" + done + "'\n");
  CurrentFolderScope scope(folder.path());
  SfxSession& session = Session();
  SfxScriptHost host(session);
  RunSetupCommand(session, host, "setup.exe", false);
  // The program is still waiting for "go": the call came back while it runs.
  EXPECT_FALSE(FileExists(done));
  WriteWholeFile(go, "");
  EXPECT_TRUE(WaitForFile(done));
}

TEST_F(SetupLaunchTest, SetupProgramOfTempModeRunIsWaitedFor) {
  const std::string done = folder.path("done");
  WriteProgram(folder.path("setup.exe"), "sleep 0.2\ntouch '" + done + "'\n");
  CurrentFolderScope scope(folder.path());
  SfxSession& session = Session();
  // In TempMode the setup program is waited for, so "done" exists as soon as the call returns,
  // despite the child's 0.2 s sleep.
  session.tempMode = true;
  SfxScriptHost host(session);
  RunSetupCommand(session, host, "\"setup.exe\"", false);
  EXPECT_TRUE(FileExists(done));
}

TEST_F(SetupLaunchTest, PresetupNamedWithoutExeFindsTheProgram) {
  const std::string done = folder.path("done");
  WriteProgram(folder.path("tool.exe"), "sleep 0.2\ntouch '" + done + "'\n");
  CurrentFolderScope scope(folder.path());
  SfxSession& session = Session();
  SfxScriptHost host(session);
  // Only tool.exe exists, so starting it from "tool" shows that the pre-setup name gets .exe
  // added. The presence of "done" on return shows that the call also waited.
  RunSetupCommand(session, host, "tool", true);
  EXPECT_TRUE(FileExists(done));
}

class DeleteTest : public SessionTest {
 protected:
  // dest holds two .tmp files, a .txt file to keep, a folder named sub.tmp with a file inside, and
  // a link to "outside". outside.tmp and outside/victim.tmp lie outside dest, so any escape from
  // dest shows up.
  void SetUp() override {
    SessionTest::SetUp();
    mkdir(folder.path("dest").c_str(), 0755);
    mkdir(folder.path("dest/sub.tmp").c_str(), 0755);
    mkdir(folder.path("outside").c_str(), 0755);
    for (const char* name : {"dest/a.tmp", "dest/b.tmp", "dest/keep.txt", "dest/sub.tmp/inner.txt",
                             "outside/victim.tmp", "outside.tmp"}) {
      WriteWholeFile(folder.path(name), "x");
    }
    symlink(folder.path("outside").c_str(), folder.path("dest/link").c_str());
  }
  TempFolder folder;
};

TEST_F(DeleteTest, RemovesMatchesBelowTheDestinationOnly) {
  // "*.tmp" removes the matching files and also the folder sub.tmp with its contents, while
  // keep.txt stays.
  DeleteScriptMatches(folder.path("dest").c_str(), "*.tmp");
  EXPECT_FALSE(FileExists(folder.path("dest/a.tmp")));
  EXPECT_FALSE(FileExists(folder.path("dest/b.tmp")));
  EXPECT_FALSE(FileExists(folder.path("dest/sub.tmp")));
  EXPECT_TRUE(FileExists(folder.path("dest/keep.txt")));
  EXPECT_TRUE(FileExists(folder.path("outside.tmp")));
}

TEST_F(DeleteTest, ValuesThatLeaveTheDestinationDoNothing) {
  // Each value leaves dest, through "..", an absolute or drive path, or the link. None of them may
  // delete anything, and IsSafeDeleteValue must refuse each one.
  const char* values[] = {
      "..\\outside.tmp", "../outside.tmp", "sub.tmp\\..\\..\\outside.tmp", "link\\*.tmp", "link/victim.tmp",
      "/etc/*",          "\\outside.tmp",  "C:\\outside.tmp",               "..",
  };
  for (const char* value : values) {
    DeleteScriptMatches(folder.path("dest").c_str(), value);
    EXPECT_TRUE(FileExists(folder.path("outside.tmp"))) << value;
    EXPECT_TRUE(FileExists(folder.path("outside/victim.tmp"))) << value;
    EXPECT_TRUE(FileExists(folder.path("dest/a.tmp"))) << value;
    EXPECT_FALSE(IsSafeDeleteValue(folder.path("dest").c_str(), value)) << value;
  }
  // A link that matches goes itself; what it points to stays.
  DeleteScriptMatches(folder.path("dest").c_str(), "li*");
  EXPECT_FALSE(IsLink(folder.path("dest/link").c_str()));
  EXPECT_TRUE(FileExists(folder.path("outside/victim.tmp")));
}

TEST_F(DeleteTest, WildcardsAtARootStopAtTheFirstFolder) {
  // A destination shorter than four characters counts as a drive root.
  CurrentFolderScope scope(folder.path());
  // Renamed to "d" and run from its parent, the destination is a short relative name, which counts
  // as a root. With a.tmp and b.tmp gone, "*.tmp" could only match the folder sub.tmp, and that
  // folder stays.
  ASSERT_EQ(rename(folder.path("dest").c_str(), folder.path("d").c_str()), 0);
  remove(folder.path("d/a.tmp").c_str());
  remove(folder.path("d/b.tmp").c_str());
  DeleteScriptMatches("d", "*.tmp");
  EXPECT_TRUE(FileExists(folder.path("d/sub.tmp/inner.txt")));
  // Without wildcards the folder is removed.
  DeleteScriptMatches("d", "sub.tmp");
  EXPECT_FALSE(FileExists(folder.path("d/sub.tmp")));
}

class TempFolderTest : public SessionTest {
 protected:
  TempFolder folder;
};

// In these cases the current folder is removed only when it is the folder recorded in tempFolder,
// is named like QizSFX0 in any letter case, and the temporary folder was not declined.
TEST_F(TempFolderTest, RemovesOnlyTheFolderThisRunMade) {
  struct Case {
    const char* current;
    const char* made;
    bool declined;
    bool removed;
  } cases[] = {
      {"QizSFX0", "QizSFX0", false, true},
      {"qizsfx7", "qizsfx7", false, true},
      {"QizSFX1", "QizSFX1", true, false},
      {"Other", "Other", false, false},
      {"QizSFX2", "QizSFX3", false, false},
      {"QizSFX4", "", false, false},
  };
  for (const Case& c : cases) {
    ResetSession();
    const std::string current = folder.path(c.current);
    mkdir(current.c_str(), 0755);
    WriteWholeFile(current + "/file", "x");
    SfxSession& session = Session();
    session.tempMode = true;
    session.tempDeclined = c.declined;
    // An empty "made" leaves tempFolder empty, so no folder is recorded for this run.
    CopyText(session.tempFolder, sizeof session.tempFolder, c.made[0] != 0 ? folder.path(c.made).c_str() : "");
    {
      // The scope makes current the working folder only during the call, and leaves it before the
      // existence check.
      CurrentFolderScope scope(current);
      RemoveTempFolder(session);
    }
    EXPECT_EQ(!FileExists(current), c.removed) << c.current << " / " << c.made;
  }
}

class SavePathTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // XDG_CONFIG_HOME is pointed at the test folder so that stored paths land there. TearDown
    // restores the old value, or unsets the variable when it was unset or empty.
    const char* old = getenv("XDG_CONFIG_HOME");
    saved = old != nullptr ? old : "";
    setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved.empty()) unsetenv("XDG_CONFIG_HOME");
    else setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    SessionTest::TearDown();
  }
  TempFolder folder;
  std::string saved;
};

TEST_F(SavePathTest, RemembersPerScriptPath) {
  char name[MaxPathSize];
  // ':', '\\' and '/' each become '%', so "C:\\Program Files/Tool" gives "C%%Program Files%Tool".
  SavePathValueName("C:\\Program Files/Tool", name, sizeof name);
  EXPECT_STREQ(name, "C%%Program Files%Tool");

  SfxSession& session = Session();
  session.savePath = true;
  CopyText(session.scriptPath, sizeof session.scriptPath, "C:\\Program Files\\Tool");
  // Values are stored under the session's scriptPath. The second store under the same path
  // replaces the first, and the store under "C:\\Other" stays separate.
  StoreSavePath(session, "D:\\Mine");
  StoreSavePath(session, "D:\\Mine again");
  CopyText(session.scriptPath, sizeof session.scriptPath, "C:\\Other");
  StoreSavePath(session, "E:\\Other");

  char folderText[MaxPathSize] = "C:\\Program Files\\Tool";
  // The lookup replaces the text with the stored value. An unknown key leaves the text as it was.
  // With savePath off, nothing is loaded, even for a key that was stored.
  LoadSavePath(session, folderText, sizeof folderText);
  EXPECT_STREQ(folderText, "D:\\Mine again");
  char unknown[MaxPathSize] = "C:\\Unknown";
  LoadSavePath(session, unknown, sizeof unknown);
  EXPECT_STREQ(unknown, "C:\\Unknown");

  session.savePath = false;
  char off[MaxPathSize] = "C:\\Other";
  LoadSavePath(session, off, sizeof off);
  EXPECT_STREQ(off, "C:\\Other");
}

TEST_F(SavePathTest, ShortcutBecomesDesktopEntry) {
  // The .lnk name becomes a .desktop file, with backslashes turned into folders. Name is the link
  // name without its extension. Each argument is quoted separately and '%' is doubled in Exec.
  // Path is the folder of the target. No Icon line is written when no icon is given.
  ShortcutPlan plan = {};
  CopyText(plan.target, sizeof plan.target, "/opt/My App/run");
  CopyText(plan.arguments, sizeof plan.arguments, "-x \"a b\" 100%");
  CopyText(plan.linkFolder, sizeof plan.linkFolder, (folder.path("menu") + "\\Group\\").c_str());
  CopyText(plan.linkName, sizeof plan.linkName, (folder.path("menu") + "\\Group\\My App.lnk").c_str());
  CopyText(plan.description, sizeof plan.description, "Runs it");
  ASSERT_TRUE(CreateScriptShortcut(plan));
  const std::string entry = ReadWholeFile(folder.path("menu/Group/My App.desktop"));
  EXPECT_NE(entry.find("Name=My App\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Exec=\"/opt/My App/run\" \"-x\" \"a b\" \"100%%\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Path=/opt/My App\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Comment=Runs it\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("Icon="), std::string::npos) << entry;
}

}  // namespace
}  // namespace qiz
