// The script passes, run through the dry-run host on a described machine: which command acts in
// which pass, and with which resolved values.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/script.h"
#include "driver/script_report.h"
#include "driver/setup_actions.h"
#include "platform/text.h"

namespace qiz {
namespace {

// A Windows-like machine with a fixed installation root, temporary and special folders; or,
// with `posix`, one with POSIX folders.
class FakeMachine : public RecordingScriptHost {
 public:
  // The first base argument is the start folder that later results resolve against: the tests
  // expect "C:\Start" (or "/start") as the untouched destination and as the prefix of relative
  // shortcut targets. The Windows-like folders come from the field initializers below; with
  // `posix` they are replaced here, and the temporary folder keeps its trailing separator in both
  // forms.
  explicit FakeMachine(bool posix = false) : RecordingScriptHost(posix ? "/start" : "C:\\Start", "") {
    if (!posix) return;
    root = "/opt";
    temp = "/tmp/";
    desktop = "/home/u/Desktop";
    menu = "/home/u/menu";
    programs = "/home/u/menu/programs";
    startup = "/home/u/autostart";
  }

  // The path goes through fullPath before the lookup, so a relative name such as "app.exe" is
  // matched against "C:\Start\app.exe"; entries in `existing` must therefore be written in full.
  bool pathExists(const char* path) override {
    char full[MaxPathSize];
    fullPath(path, full, sizeof full);
    return existing.count(full) > 0;
  }
  // The root is copied even when it is marked unreadable; returning false is what the tests use to
  // make the script fall back to the Path value alone, as in the case {"Tool", false, "", "Tool"}.
  bool installRoot(char* out, size_t size) override {
    CopyText(out, size, root.c_str());
    return rootReadable;
  }
  // This never fails. The trailing separator of `temp` is passed through as is, so a test that
  // pops it can check that the folder builder adds its own.
  bool tempFolder(char* out, size_t size) override {
    CopyText(out, size, temp.c_str());
    return true;
  }
  // Only the numbers 16, 11, 2 and 7 map to a folder (desktop, menu, programs and startup); any
  // other number yields an empty path rather than an error.
  void specialFolder(int32_t folder, char* out, size_t size) override {
    std::string path;
    if (folder == 16) path = desktop;
    if (folder == 11) path = menu;
    if (folder == 2) path = programs;
    if (folder == 7) path = startup;
    CopyText(out, size, path.c_str());
  }
  // The folder is turned into a value name and replaced in place only when `remembered` holds that
  // name; otherwise it is left exactly as it came in. For example, "C:\Program Files\Tool" is
  // looked up as "C%%Program Files%Tool".
  void loadSavePath(char* folder, size_t size) override {
    char name[MaxPathSize];
    SavePathValueName(folder, name, sizeof name);
    auto found = remembered.find(name);
    if (found != remembered.end()) CopyText(folder, size, found->second.c_str());
  }

  // The paths as the commands hand them over, before the record shows them.
  void setDestination(const char* folder, const char* scriptPath) override {
    // The path is recorded before the base class records it, so `handed` shows the exact string
    // the command built, separators included.
    handed.push_back(folder);
    RecordingScriptHost::setDestination(folder, scriptPath);
  }
  // This records the temporary destination the same way; with TempMode it is the only path handed
  // over.
  void setTempDestination(const char* folder) override {
    handed.push_back(folder);
    RecordingScriptHost::setTempDestination(folder);
  }
  // This is written as "link <- target", with " (icon)" appended only when an icon file was given,
  // so one string checks all three paths of the plan.
  void createShortcut(const ShortcutPlan& plan) override {
    handed.push_back(std::string(plan.linkName) + " <- " + plan.target +
                     (plan.iconFile[0] != 0 ? std::string(" (") + plan.iconFile + ")" : ""));
    RecordingScriptHost::createShortcut(plan);
  }
  // Only the file is kept; parameters and wait flags are checked through the report's Setup and
  // Presetup actions instead.
  void runSetup(const SetupLaunch& launch) override {
    handed.push_back(launch.file);
    RecordingScriptHost::runSetup(launch);
  }

  // These are full paths that pathExists reports as present. It is empty by default, so every
  // existence check fails unless a test fills it.
  std::set<std::string> existing;
  // The default root has no trailing separator; one test sets "C:\PF\" to show that the separator
  // is not doubled.
  std::string root = "C:\\Program Files";
  bool rootReadable = true;
  std::string temp = "C:\\Temp\\";
  std::string desktop = "C:\\Desktop", menu = "C:\\Menu", programs = "C:\\Menu\\Programs",
              startup = "C:\\Menu\\Startup";
  // This is keyed by the value names SavePathValueName builds, not by folder paths.
  std::map<std::string, std::string> remembered;
  // The strings are kept in call order, so a test can compare the whole vector against the single
  // path it expects.
  std::vector<std::string> handed;
};

// The machine is taken by reference so a caller can inspect `handed` after the run; the silent
// switch is the only option a test sets.
ScriptReport DryRun(const std::string& script, FakeMachine& machine, bool silentSwitch = false) {
  ScriptDryRunOptions options;
  options.silentSwitch = silentSwitch;
  return RunScriptDryRun(script.c_str(), machine, options);
}

// This runs on a fresh default Windows-like machine, so nothing in it exists and the root is
// readable.
ScriptReport DryRun(const std::string& script, bool silentSwitch = false) {
  FakeMachine machine;
  return DryRun(script, machine, silentSwitch);
}

// This returns null when a pass did not run, for example the license pass under Silent=1, so
// callers that dereference it rely on the pass having run.
const ScriptPassReport* FindPass(const ScriptReport& report, ScriptPhase phase) {
  for (const auto& pass : report.passes) {
    if (pass.phase == phase) return &pass;
  }
  return nullptr;
}

// All actions of one command over the whole run, with the pass they ran in.
std::vector<std::pair<ScriptPhase, ScriptAction>> Actions(const ScriptReport& report, const std::string& command) {
  // Actions are gathered pass by pass in run order, so index 0 is the earliest occurrence.
  std::vector<std::pair<ScriptPhase, ScriptAction>> found;
  for (const auto& pass : report.passes) {
    for (const auto& action : pass.actions) {
      if (action.command == command) found.push_back({pass.phase, action});
    }
  }
  return found;
}

// A missing key gives "<missing>" instead of null, so the comparison fails with a readable value
// rather than crashing.
std::string Value(const ScriptAction& action, const char* key) {
  const std::string* value = action.find(key);
  return value != nullptr ? *value : "<missing>";
}

// An empty script runs only the four closing passes; any text at all, even one word that is no
// command, adds the four set-up passes in front.
TEST(ScriptPassTest, RunsPassesInRunOrder) {
  // The set-up passes run only when there is a script; the others in any case.
  struct Case {
    const char* script;
    std::vector<ScriptPhase> phases;
  } cases[] = {
      {"", {PhasePresetup, PhaseDelete, PhaseShortcut, PhaseSetup}},
      {"Hello", {PhaseInit, PhaseDialog, PhaseLicense, PhaseTempFolder, PhasePresetup, PhaseDelete, PhaseShortcut,
                 PhaseSetup}},
  };
  for (const Case& c : cases) {
    const ScriptReport report = DryRun(c.script);
    std::vector<ScriptPhase> phases;
    for (const auto& pass : report.passes) phases.push_back(pass.phase);
    EXPECT_EQ(phases, c.phases) << c.script;
  }
}

// None of these is a command as written: an unknown name, a space before "=", a leading space, and
// a leading ";". So no action is recorded, and the silent mode and the "C:\Start" destination stay
// at their defaults in every pass.
TEST(ScriptPassTest, UnknownLinesDoNothing) {
  const ScriptReport report = DryRun("Hello world\r\nFoo=bar\r\nSilent =1\r\n Path=x\r\n;Setup=a.exe\r\n");
  for (const auto& pass : report.passes) {
    EXPECT_TRUE(pass.actions.empty()) << ScriptPhaseName(pass.phase);
    EXPECT_EQ(pass.state.silentMode, 0);
    EXPECT_EQ(pass.state.destination, "C:\\Start");
  }
}

TEST(ScriptPassTest, CommandsActOnlyInTheirPass) {
  FakeMachine machine;
  // Path=C:\App sets the destination, so pre.exe is looked up there; without this entry the
  // Presetup action would be missing and the count check below would fail.
  machine.existing = {"C:\\App\\pre.exe"};  // a pre-setup program that is not there is skipped
  const ScriptReport report = DryRun(
      "Delete=*.tmp\nSetup=run.exe\nPresetup=pre.exe\nShortcut=D,run.exe\nTitle=T\nPath=C:\\App\n"
      "License\n{\nTerms\n}\nExtSign=anything\n",
      machine);
  struct Case {
    const char* command;
    ScriptPhase phase;
  } cases[] = {
      {"Delete", PhaseDelete},     {"Setup", PhaseSetup},   {"Presetup", PhasePresetup}, {"Shortcut", PhaseShortcut},
      {"Title", PhaseDialog},      {"Path", PhaseDialog},   {"License", PhaseLicense},
  };
  // Each listed command must record exactly one action, in its own pass, even though all of them
  // are present in every pass's script text.
  for (const Case& c : cases) {
    const auto actions = Actions(report, c.command);
    // License has no title here and records nothing; its block shows in the pass state.
    if (std::string(c.command) == "License") {
      EXPECT_TRUE(actions.empty());
      EXPECT_EQ(FindPass(report, PhaseLicense)->state.licenseText, "Terms\r\n");
      continue;
    }
    ASSERT_EQ(actions.size(), 1u) << c.command;
    EXPECT_EQ(actions[0].first, c.phase) << c.command;
  }
  // ExtSign is accepted silently and records nothing.
  EXPECT_TRUE(Actions(report, "ExtSign").empty());
}

// The first Silent line wins (1, not 2); Silent with no number or a non-number gives 2; the silent
// switch forces 1 over a script's 2. A later Overwrite=0 resets to asking, but Overwrite=x leaves
// the earlier skip in place.
TEST(ScriptPassTest, SilentAndOverwriteModes) {
  struct Case {
    const char* script;
    bool silentSwitch;
    int32_t silentMode;
    const char* overwrite;  // "ask", "overwrite", "skip"
  } cases[] = {
      {"Silent=1\nSilent=2", false, 1, "ask"},
      {"Silent", false, 2, "ask"},
      {"Silent=x", false, 2, "ask"},
      {"silent=5", false, 5, "ask"},
      {"TempMode\nSilent=0", false, 0, "ask"},
      {"Silent=2", true, 1, "ask"},
      {"Overwrite", false, 0, "overwrite"},
      {"Overwrite=1", false, 0, "overwrite"},
      {"Overwrite=2", false, 0, "skip"},
      {"Overwrite=2\nOverwrite=0", false, 0, "ask"},
      {"Overwrite=2\nOverwrite=x", false, 0, "skip"},
  };
  for (const Case& c : cases) {
    const ScriptReport report = DryRun(c.script, c.silentSwitch);
    const ScriptPassState& state = report.passes.back().state;
    EXPECT_EQ(state.silentMode, c.silentMode) << c.script;
    // skipExisting is checked before overwriteAll, so a state with both set reads as "skip".
    const char* overwrite = state.skipExisting ? "skip" : state.overwriteAll ? "overwrite" : "ask";
    EXPECT_STREQ(overwrite, c.overwrite) << c.script;
  }
}

TEST(ScriptPassTest, TempModeRaisesSilentModeInInitOnly) {
  // TempMode makes an interactive run unattended in PhaseInit; a later Silent=0 is re-applied in
  // every pass and lowers it again.
  const ScriptReport report = DryRun("Silent=0\nTempMode");
  // Only the init pass shows mode 2; the dialog pass below is back to 0.
  EXPECT_EQ(FindPass(report, PhaseInit)->state.silentMode, 2);
  EXPECT_TRUE(FindPass(report, PhaseInit)->state.tempMode);
  EXPECT_EQ(FindPass(report, PhaseDialog)->state.silentMode, 0);
}

TEST(ScriptPassTest, TextCommandsJoinAndBlocksAreReadAgainAsCommands) {
  // Two Text lines are joined with "<br>" between them.
  const ScriptReport joined = DryRun("Text=first\nText=second");
  EXPECT_EQ(FindPass(joined, PhaseDialog)->state.dialogText, "first<br>second");

  // The block's lines keep their CRLF but lose trailing spaces ("Welcome  " becomes "Welcome").
  // They are also read as commands, so Title=Inner is recorded before the outer Title.
  const ScriptReport block = DryRun("Text\r\n{\r\nWelcome  \r\nTitle=Inner\r\n}\r\nTitle=Outer\r\nText=tail");
  EXPECT_EQ(FindPass(block, PhaseDialog)->state.dialogText, "Welcome\r\nTitle=Inner\r\n<br>tail");
  const auto titles = Actions(block, "Title");
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(Value(titles[0].second, "title"), "Inner");
  EXPECT_EQ(Value(titles[1].second, "title"), "Outer");
}

TEST(ScriptPassTest, LicenseTitleAndBlockAndSilentSkip) {
  // With a value, License records its title as an action and still reads the block; the block text
  // ends in CRLF although the script used bare LF.
  const ScriptReport report = DryRun("License=Terms of use\n{\nYou agree.\n}\n");
  const auto titles = Actions(report, "License");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(Value(titles[0].second, "title"), "Terms of use");
  EXPECT_EQ(FindPass(report, PhaseLicense)->state.licenseText, "You agree.\r\n");

  // Silent mode 1 never shows the license dialog, so its pass does not run.
  EXPECT_EQ(FindPass(DryRun("Silent=1\nLicense\n{\nx\n}"), PhaseLicense), nullptr);
}

// An empty value gives the root plus a separator. A ".\" prefix is dropped, leaving a path below
// the current folder. A drive or a leading backslash is kept as absolute, and quotes are removed.
// An unset %variable% stays literal and is treated as a relative name under the root.
TEST(ScriptPassTest, PathResolution) {
  struct Case {
    const char* value;
    bool rootReadable;
    const char* root;
    const char* folder;  // null: the command is ignored
  } cases[] = {
      {"", true, "C:\\Program Files", "C:\\Program Files\\"},
      {"Tool", true, "C:\\Program Files", "C:\\Program Files\\Tool"},
      {"Tool", true, "C:\\PF\\", "C:\\PF\\Tool"},
      {"Tool", false, "", "Tool"},
      {".\\Sub", true, "C:\\Program Files", "Sub"},
      {"D:\\Apps", true, "C:\\Program Files", "D:\\Apps"},
      {"\\Apps", true, "C:\\Program Files", "\\Apps"},
      {"\"C:\\My Apps\"", true, "C:\\Program Files", "C:\\My Apps"},
      {"%QIZ_PASS_UNSET%\\x", true, "R", "R\\%QIZ_PASS_UNSET%\\x"},
  };
  // Without SavePath, folder and scriptPath are the same string.
  for (const Case& c : cases) {
    FakeMachine machine;
    machine.root = c.root;
    machine.rootReadable = c.rootReadable;
    const auto paths = Actions(DryRun(std::string("Path=") + c.value, machine), "Path");
    ASSERT_EQ(paths.size(), 1u) << c.value;
    EXPECT_EQ(Value(paths[0].second, "folder"), c.folder) << c.value;
    EXPECT_EQ(Value(paths[0].second, "scriptPath"), c.folder) << c.value;
  }
  // A value of 1024 characters or more is ignored; a root that would make the path too long is
  // used alone.
  EXPECT_TRUE(Actions(DryRun("Path=" + std::string(1024, 'p')), "Path").empty());
  // A 603-character root, a separator and a 500-character value come to 1104 characters, too long
  // together, so the value is dropped and the root with a separator remains.
  FakeMachine longRoot;
  longRoot.root = "C:\\" + std::string(600, 'r');
  const auto paths = Actions(DryRun("Path=" + std::string(500, 'p'), longRoot), "Path");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(Value(paths[0].second, "folder"), longRoot.root + "\\");
}

// The paths the commands build, on a Windows-like and on a POSIX machine: joined with the
// machine's separator, and the script's own backslashes (its paths are written for Windows)
// turned into it.
TEST(ScriptPassTest, PathsAreBuiltWithTheMachinesSeparator) {
  // The same script line is run on both machine kinds; backslashes in the script become "/" on
  // POSIX, and a "/" already in the script is left alone.
  struct Case {
    const char* line;
    const char* windows;
    const char* posix;
  } cases[] = {
      {"Path=Acme\\Notes", "C:\\Program Files\\Acme\\Notes", "/opt/Acme/Notes"},  // below the root
      {"Path=.\\Acme\\Notes", "Acme\\Notes", "Acme/Notes"},                      // below the current folder
      {"Path=\\Apps\\Notes", "\\Apps\\Notes", "/Apps/Notes"},                    // absolute
      {"Path=/srv/notes", "/srv/notes", "/srv/notes"},
      {"Path=\"D:\\My Apps\"", "D:\\My Apps", "D:/My Apps"},
      {"TempMode", "C:\\Temp\\QizSFX0", "/tmp/QizSFX0"},  // a temporary folder without its separator
      {"Shortcut=D,notes.exe,,,Notes", "C:\\Desktop\\Notes.lnk <- C:\\Start\\notes.exe",
       "/home/u/Desktop/Notes.lnk <- /start/notes.exe"},
      {"Shortcut=P,bin\\notes.exe,Acme\\Tools,,Notes,bin\\notes.ico",
       "C:\\Menu\\Programs\\Acme\\Tools\\Notes.lnk <- C:\\Start\\bin\\notes.exe (bin\\notes.ico)",
       "/home/u/menu/programs/Acme/Tools/Notes.lnk <- /start/bin/notes.exe (bin/notes.ico)"},
      {"Shortcut=S,docs\\read me.txt", "C:\\Menu\\read me.txt.lnk <- C:\\Start\\docs\\read me.txt",
       "/home/u/menu/read me.txt.lnk <- /start/docs/read me.txt"},
      {"Setup=bin\\setup.exe /q", "bin\\setup.exe", "bin/setup.exe"},
  };
  for (const Case& c : cases) {
    for (const bool posix : {false, true}) {
      FakeMachine machine(posix);
      // Removing the trailing separator shows that the TempMode folder joins "C:\Temp" and
      // "QizSFX0" with a separator it adds itself.
      machine.temp.pop_back();
      DryRun(c.line, machine);
      // Each line must hand over exactly one path; a second handed path, such as an extra
      // destination, would fail the comparison.
      EXPECT_EQ(machine.handed, std::vector<std::string>{posix ? c.posix : c.windows}) << c.line;
    }
  }
}

TEST(ScriptPassTest, SavePathReplacesFolderButKeepsScriptPath) {
  FakeMachine machine;
  // The drive's colon and each backslash become "%", which gives this key for the folder
  // "C:\Program Files\Tool".
  machine.remembered["C%%Program Files%Tool"] = "E:\\Elsewhere";
  // SavePath changes only the folder; scriptPath still shows where Path itself pointed.
  const auto remembered = Actions(DryRun("SavePath\nPath=Tool", machine), "Path");
  ASSERT_EQ(remembered.size(), 1u);
  EXPECT_EQ(Value(remembered[0].second, "folder"), "E:\\Elsewhere");
  EXPECT_EQ(Value(remembered[0].second, "scriptPath"), "C:\\Program Files\\Tool");

  // Without SavePath the remembered folder is not looked at.
  const auto plain = Actions(DryRun("Path=Tool", machine), "Path");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(Value(plain[0].second, "folder"), "C:\\Program Files\\Tool");
}

// "@" or "," splits the question from the title, whichever comes first, and quotes protect a
// comma. A literal "\n" becomes a newline. A trailing "@" with nothing after it does not split. An
// empty value asks nothing, but it still makes the folder.
TEST(ScriptPassTest, TempModeFolderAndQuestionForms) {
  struct Case {
    const char* value;
    const char* question;  // null: no question
    const char* title;
  } cases[] = {
      {"Install now?@Setup", "Install now?", "Setup"},
      {"Install now?,Setup", "Install now?", "Setup"},
      {"\"Install, now?\",Setup", "Install, now?", "Setup"},
      {"Go on?\\nSure?@Setup", "Go on?\nSure?", "Setup"},
      {"A, b@T", "A", "b@T"},
      {"Ask@", "Ask@", ""},
      {"Ask", "Ask", ""},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    FakeMachine machine;
    // QizSFX0 and QizSFX1 exist, so the folder chosen is the first free number, QizSFX2.
    machine.existing = {"C:\\Temp\\QizSFX0", "C:\\Temp\\QizSFX1"};
    const ScriptReport report = DryRun(std::string("TempMode=") + c.value, machine);
    const auto folders = Actions(report, "TempMode");
    ASSERT_EQ(folders.size(), 1u) << c.value;
    EXPECT_EQ(folders[0].first, PhaseTempFolder);
    EXPECT_EQ(Value(folders[0].second, "folder"), "C:\\Temp\\QizSFX2") << c.value;
    EXPECT_EQ(report.passes.back().state.destination, "C:\\Temp\\QizSFX2");
    const auto questions = Actions(report, "Question");
    if (c.question == nullptr) {
      EXPECT_TRUE(questions.empty()) << c.value;
      continue;
    }
    ASSERT_EQ(questions.size(), 1u) << c.value;
    EXPECT_EQ(Value(questions[0].second, "question"), c.question) << c.value;
    EXPECT_EQ(Value(questions[0].second, "title"), c.title) << c.value;
  }
}

TEST(ScriptPassTest, TempModeQuestionLongTextIsCut) {
  // A question of 3000 characters is cut to TempQuestionLimit characters; the "@T" title is still
  // split off.
  const ScriptReport report = DryRun("TempMode=" + std::string(3000, 'q') + "@T");
  const auto questions = Actions(report, "Question");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(Value(questions[0].second, "question").size(), TempQuestionLimit);
}

TEST(ScriptPassTest, DeclinedTempModeQuestionStopsTheRun) {
  FakeMachine machine;
  // answerYes false makes the recording host answer the question with no.
  machine.answerYes = false;
  const ScriptReport report = DryRun("TempMode=Continue?@Setup\nSetup=setup.exe", machine);
  // The run ends in the temporary-folder pass, with an EndDialog result of "1", and neither the
  // pre-setup nor the setup pass runs.
  EXPECT_EQ(report.passes.back().phase, PhaseTempFolder);
  EXPECT_TRUE(report.passes.back().state.stopped);
  EXPECT_TRUE(report.passes.back().state.tempDeclined);
  const auto ends = Actions(report, "EndDialog");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(Value(ends[0].second, "result"), "1");
  EXPECT_TRUE(Actions(report, "Presetup").empty());
  EXPECT_TRUE(Actions(report, "Setup").empty());

  // The silent switch suppresses the question.
  EXPECT_TRUE(Actions(DryRun("TempMode=Continue?@Setup", machine, true), "Question").empty());
}

// The letters D, P, S and T pick the desktop, programs, start-menu and startup folders, in either
// case, and an unknown letter falls back to the desktop. With no name, the target text plus ".lnk"
// is used. A name already ending in ".LNK" is kept. The target is split from its arguments after
// the longest part that exists, so "missing.exe -v" stays whole. Unquoted arguments lose their
// spaces, while a quoted target keeps the space before its arguments.
TEST(ScriptPassTest, ShortcutPlans) {
  struct Case {
    const char* value;
    const char* location;
    const char* target;
    const char* arguments;
    const char* linkName;
  } cases[] = {
      {"D,app.exe,,Desc,Readme.txt,icon.ico", "desktop", "C:\\Start\\app.exe", "", "C:\\Desktop\\Readme.txt.lnk"},
      {"P,app.exe,Group,,My App.LNK", "programs", "C:\\Start\\app.exe", "", "C:\\Menu\\Programs\\Group\\My App.LNK"},
      {"s,app.exe -x", "startMenu", "C:\\Start\\app.exe", "-x", "C:\\Menu\\app.exe -x.lnk"},
      {"T,app.exe  /s,,,Run", "startup", "C:\\Start\\app.exe", "/s", "C:\\Menu\\Startup\\Run.lnk"},
      {"Q,app.exe a b,,,Run", "desktop", "C:\\Start\\app.exe", "a b", "C:\\Desktop\\Run.lnk"},
      {"D,sub dir/tool.exe/q,,,Tool", "desktop", "C:\\Start\\sub dir/tool.exe", "/q", "C:\\Desktop\\Tool.lnk"},
      {"D,\"\"\"C:\\T\\t.exe\"\" -v\",,,T", "desktop", "C:\\T\\t.exe", " -v", "C:\\Desktop\\T.lnk"},
      {"D,missing.exe -v,,,M", "desktop", "C:\\Start\\missing.exe -v", "", "C:\\Desktop\\M.lnk"},
  };
  for (const Case& c : cases) {
    FakeMachine machine;
    // The "sub dir" entries let the target split at "tool.exe" even though its folder name has a
    // space.
    machine.existing = {"C:\\Start\\app.exe", "C:\\Start\\sub dir", "C:\\Start\\sub dir/tool.exe"};
    const auto shortcuts = Actions(DryRun(std::string("Shortcut=") + c.value, machine), "Shortcut");
    ASSERT_EQ(shortcuts.size(), 1u) << c.value;
    const ScriptAction& action = shortcuts[0].second;
    EXPECT_EQ(Value(action, "location"), c.location) << c.value;
    EXPECT_EQ(Value(action, "target"), c.target) << c.value;
    EXPECT_EQ(Value(action, "arguments"), c.arguments) << c.value;
    EXPECT_EQ(Value(action, "linkName"), c.linkName) << c.value;
  }
  FakeMachine machine;
  // The link folder keeps a trailing separator after the group, and the icon is kept as written,
  // not resolved.
  const auto full = Actions(DryRun("Shortcut=D,x.exe,Group,Desc,Name,x.ico", machine), "Shortcut");
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(Value(full[0].second, "linkFolder"), "C:\\Desktop\\Group\\");
  EXPECT_EQ(Value(full[0].second, "description"), "Desc");
  EXPECT_EQ(Value(full[0].second, "icon"), "x.ico");
}

TEST(ScriptPassTest, SetupActionsCarryTheResolvedLaunch) {
  FakeMachine machine;
  // The command tail starts with a space: Setup passes it unchanged as its parameters, while
  // Presetup gets it trimmed to "/S".
  machine.commandTail = " /S";
  // Install enters the temporary folder; files there are found relative to it.
  machine.existing = {"C:\\Temp\\QizSFX0\\notes.txt", "C:\\Temp\\QizSFX0\\tool.exe"};
  const ScriptReport report = DryRun(
      "TempMode\nSetup=\"C:\\My App\\setup.exe\"\nPresetup=notes.txt\nPresetup=missing.exe\nPresetup=tool\n"
      "Setup=notes.txt",
      machine);
  EXPECT_EQ(FindPass(report, PhasePresetup)->state.installFolder, "C:\\Temp\\QizSFX0");
  const auto setups = Actions(report, "Setup");
  ASSERT_EQ(setups.size(), 2u);
  EXPECT_EQ(Value(setups[0].second, "file"), "C:\\My App\\setup.exe");
  EXPECT_EQ(Value(setups[0].second, "parameters"), " /S");
  EXPECT_EQ(Value(setups[0].second, "wait"), "true");  // TempMode runs wait
  EXPECT_EQ(Value(setups[0].second, "pauseMs"), "0");
  EXPECT_EQ(Value(setups[1].second, "file"), "C:\\Temp\\QizSFX0\\notes.txt");  // an existing file, in full
  EXPECT_EQ(Value(setups[1].second, "pauseMs"), "7000");
  // The missing pre-setup program is not started; one that exists with ".exe" is.
  const auto presetups = Actions(report, "Presetup");
  ASSERT_EQ(presetups.size(), 2u);
  EXPECT_EQ(Value(presetups[0].second, "file"), "C:\\Temp\\QizSFX0\\notes.txt");
  EXPECT_EQ(Value(presetups[0].second, "parameters"), "/S");
  EXPECT_EQ(Value(presetups[0].second, "pauseMs"), "200");
  // "tool" is started because tool.exe exists, yet both its command and its file stay the bare
  // name.
  EXPECT_EQ(Value(presetups[1].second, "command"), "tool");
  EXPECT_EQ(Value(presetups[1].second, "file"), "tool");
}

TEST(ScriptReportTest, JsonEscapesAndNamesEveryPass) {
  FakeMachine machine;
  machine.existing = {"C:\\Start\\pre.exe"};
  // These lines feed the escape checks: quotes and a backslash in Text, a tab in Title, and a
  // pre-setup and a delete whose flags must come out as JSON booleans and numbers.
  const ScriptReport report = DryRun("Text=Say \"hi\"\\now\nTitle=a\tb\nPresetup=pre.exe\nDelete=..\\x", machine);
  const std::string json = FormatScriptReportJson(report);
  EXPECT_NE(json.find("\"dialogText\": \"Say \\\"hi\\\"\\\\now\""), std::string::npos) << json;
  EXPECT_NE(json.find("{\"action\": \"Title\", \"title\": \"a\\tb\"}"), std::string::npos) << json;
  // Flags and numbers are JSON booleans and numbers.
  EXPECT_NE(json.find("\"wait\": true, \"pauseMs\": 0}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"allowed\": false}"), std::string::npos) << json;
  for (const char* phase : {"PhaseInit", "PhaseDialog", "PhaseLicense", "PhaseTempFolder", "PhasePresetup",
                            "PhaseDelete", "PhaseShortcut", "PhaseSetup"}) {
    EXPECT_NE(json.find(std::string("\"phase\": \"") + phase + "\""), std::string::npos) << phase;
  }
  const std::string text = FormatScriptReport(report);
  // The text form writes the tab as \x09 where the JSON writes \t.
  EXPECT_NE(text.find("Title: title=\"a\\x09b\""), std::string::npos) << text;
  EXPECT_NE(text.find(" wait=true pauseMs=0"), std::string::npos) << text;
}

// Script text above 0x7F is read in the ANSI code page and written as \uXXXX, so the JSON is
// plain ASCII whatever the script holds; a byte the code page cannot read becomes U+FFFD.
TEST(ScriptReportTest, JsonIsAsciiWhateverTheScriptHolds) {
  // Each title must come out inside the JSON title field in its escaped form.
  struct Case {
    const char* title;
    const char* json;
  } cases[] = {
      {"Caf\xc3\xa9", "Caf\\u00e9"},                 // UTF-8, the POSIX ANSI code page
      {"\xf0\x9f\x93\xa6 box", "\\ud83d\\udce6 box"},  // outside the BMP: a surrogate pair
      {"Caf\xe9", "Caf\\ufffd"},                      // a single-byte code page's text
      {"bell\x07", "bell\\u0007"},
  };
  for (const Case& c : cases) {
    const std::string json = FormatScriptReportJson(DryRun(std::string("Title=") + c.title));
    EXPECT_NE(json.find(std::string("\"title\": \"") + c.json + "\""), std::string::npos) << json;
    // No byte of the JSON may be 0x80 or above, whatever bytes the title held.
    for (const char ch : json) EXPECT_LT(static_cast<unsigned char>(ch), 0x80u) << c.json;
  }
}

}  // namespace
}  // namespace qiz
