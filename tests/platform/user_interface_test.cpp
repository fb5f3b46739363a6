/*
 * Tests the session's front-end calls through the fixture's recording interface: log lines with
 * I:/E: prefixes, error counting, progress, and the password, replace and new-name questions, plus
 * the unattended and fatal-stop paths. The fixture takes queued answers from ui.passwords,
 * ui.replaceAnswers, ui.newNames and ui.retries, and records lines, prompts, pumps and progress
 * values. In these tests an empty queue acts as a cancel. Many calls also change session fields
 * such as runState, overwriteAll, skipExisting and errorCount, which the checks read back.
 */
#include "platform/user_interface.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "platform/error_state.h"
#include "platform/message_text.h"
#include "platform/paths.h"
#include "tests/support/session_fixture.h"

namespace qiz {
namespace {

using UserInterfaceTest = SessionTest;

TEST_F(UserInterfaceTest, LogLinesAndErrorCounting) {
  LogText(Session(), "100% done %s");  // unchanged, not a format
  LogMessage(Session(), "%d files", 3);
  // A null text counts an error without writing a line.
  LogError(Session(), nullptr);  // counts only
  LogError(Session(), "");  // nothing
  LogError(Session(), "bad %s", "x");
  EXPECT_EQ(ui.lines, (std::vector<std::string>{"I:100% done %s", "I:3 files", "E:bad x"}));
  EXPECT_EQ(Session().errorCount, 2);
}

TEST_F(UserInterfaceTest, WithoutAFrontEndErrorsAreStillCounted) {
  // Without a front end, output is dropped but errors are still counted. A password question then
  // cannot be answered, so it ends the run as a user break.
  Session().userInterface = nullptr;
  LogError(Session(), "lost %d", 1);
  LogText(Session(), "lost");
  PumpMessage(Session());
  EXPECT_EQ(Session().errorCount, 1);
  char password[MaxPasswordSize];
  EXPECT_FALSE(AskPassword(Session(), PasswordForEntry, "a", password));
  EXPECT_EQ(Session().runState, RunState::UserBreak);
}

TEST_F(UserInterfaceTest, ShowExtractingLogsPumpsAndReportsTheRunState) {
  // Each call writes one line and pumps messages once. The return value turns false once the run
  // state is UserBreak.
  EXPECT_TRUE(ShowExtracting(Session(), "a.txt", false));
  EXPECT_TRUE(ShowExtracting(Session(), "b.txt", true));
  EXPECT_EQ(ui.lines, (std::vector<std::string>{"I:Extracting a.txt", "I:Skipping b.txt"}));
  EXPECT_EQ(ui.pumps, 2);
  Session().runState = RunState::UserBreak;
  EXPECT_FALSE(ShowExtracting(Session(), "c.txt", false));
}

TEST_F(UserInterfaceTest, ProgressPercentages) {
  EXPECT_EQ(ProgressPercent(3000000, 1500000), 50u);  // both scaled down by 8 bits first
  EXPECT_EQ(ProgressPercent(0, 5), 0u);
  // A done count above the total still gives 100.
  EXPECT_EQ(ProgressPercent(5, 7), 100u);
  EXPECT_EQ(ProgressPercent(1000000, 999999), 99u);
  // Sizes past 4 GB count in full: a 4.5 GB set is not 98 % done after its first 100 MB.
  const uint64_t gb = 1000000000ull;
  // 100 MB of 4.5 GB is 2.2 %, floored to 2.
  EXPECT_EQ(ProgressPercent(4500000000ull, 100000000ull), 2u);
  EXPECT_EQ(ProgressPercent(4500000000ull, 4400000000ull), 97u);
  // 5 done of just over 4 GB rounds down to 0.
  EXPECT_EQ(ProgressPercent(0x100000000ull + 10, 5), 0u);
  EXPECT_EQ(ProgressPercent(UINT64_MAX, UINT64_MAX / 2), 49u);
  EXPECT_EQ(ProgressPercent(UINT64_MAX, UINT64_MAX - 1), 99u);
  EXPECT_EQ(ProgressPercent(1000 * gb, 1000 * gb), 100u);
  // 50 of 200 gives 25 %, reported once along with one pump.
  UpdateProgress(Session(), 200, 50);
  EXPECT_EQ(ui.progress, (std::vector<uint32_t>{25}));
  EXPECT_EQ(ui.pumps, 1);
}

TEST_F(UserInterfaceTest, CurrentFileTextNamesTheCountOnlyWhenItHolds) {
  struct Case {
    uint32_t number, count;
    const char* text;
  } cases[] = {
      {3, 12, "File 3 of 12: docs\\a.txt"},
      {12, 12, "File 12 of 12: docs\\a.txt"},
      {1, 0, "Extracting docs\\a.txt"},   // not known (encrypted headers)
      {13, 12, "Extracting docs\\a.txt"},  // a count that fell short says nothing false
  };
  for (const Case& c : cases) {
    char text[256];
    // The count is shown only when it is nonzero and the number does not exceed it; otherwise the
    // plain extracting text is used.
    CurrentFileText(c.number, c.count, "docs\\a.txt", text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(UserInterfaceTest, PasswordIsAskedOnceAndReused) {
  ui.passwords = {"secret"};
  char first[MaxPasswordSize], second[MaxPasswordSize];
  EXPECT_TRUE(AskPassword(Session(), PasswordForEntry, "a.txt", first));
  // Once given, the password stays in the session, so the header question returns it without a
  // second prompt.
  EXPECT_TRUE(AskPassword(Session(), PasswordForHeaders, "b.qiz", second));
  EXPECT_STREQ(first, "secret");
  EXPECT_STREQ(second, "secret");
  EXPECT_EQ(ui.prompts, (std::vector<std::string>{"password 1 a.txt"}));
  EXPECT_EQ(Session().runState, RunState::Running);
}

TEST_F(UserInterfaceTest, PasswordCancelOrEmptyGivesNoPassword) {
  char output[MaxPasswordSize] = "stale";
  // A cancel clears the output buffer and sets UserBreak. An empty entry also gives false but
  // keeps the run going.
  EXPECT_FALSE(AskPassword(Session(), PasswordForEntry, "a", output));  // cancelled
  EXPECT_STREQ(output, "");
  EXPECT_EQ(Session().runState, RunState::UserBreak);

  Session().runState = RunState::Running;
  ui.passwords = {""};
  EXPECT_FALSE(AskPassword(Session(), PasswordForEntry, "a", output));  // OK with an empty field
  EXPECT_EQ(Session().runState, RunState::Running);
}

TEST_F(UserInterfaceTest, ReplaceAnswersAndTheirSideEffects) {
  struct Case {
    std::vector<int32_t> answers;
    std::vector<std::string> newNames;
    char expected;
    bool overwriteAll, skipExisting, userBreak;
    size_t prompts;
  } cases[] = {
      {{ReplaceYes}, {}, 'Y', false, false, false, 1},
      {{ReplaceNo}, {}, 'N', false, false, false, 1},
      {{ReplaceYesToAll}, {}, 'Y', true, false, false, 1},
      {{ReplaceNoToAll}, {}, 'N', false, true, false, 1},
      {{ReplaceCancel}, {}, 'C', false, false, true, 1},
      {{ReplaceRename}, {"new.txt"}, 'R', false, false, false, 2},
      {{ReplaceRename, ReplaceNo}, {""}, 'N', false, false, false, 3},  // rename cancelled: asked again
      {{ReplaceNotShown}, {}, '?', false, false, false, 1},  // answer left unchanged
  };
  // Yes-to-all and No-to-all also set overwriteAll or skipExisting, and Cancel sets UserBreak.
  // Rename asks for a new name in a second prompt, and an empty new name brings the replace
  // question back. In each case the return value equals the stored answer.
  for (const Case& c : cases) {
    // AskReplace changes these flags and the run state, so they are reset before every case.
    Session().overwriteAll = Session().skipExisting = false;
    Session().runState = RunState::Running;
    ui.prompts.clear();
    ui.replaceAnswers = c.answers;
    ui.newNames = c.newNames;
    char name[MaxPathSize] = "old.txt";
    char answer = '?';
    EXPECT_EQ(AskReplace(Session(), &answer, name, 10, 0), c.expected);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(Session().overwriteAll, c.overwriteAll);
    EXPECT_EQ(Session().skipExisting, c.skipExisting);
    EXPECT_EQ(Session().runState == RunState::UserBreak, c.userBreak);
    EXPECT_EQ(ui.prompts.size(), c.prompts) << c.expected;
    if (c.expected == 'R') {
      EXPECT_STREQ(name, "new.txt");
    }
  }
}

TEST_F(UserInterfaceTest, ReplaceAllChoicesSkipThePrompt) {
  char name[MaxPathSize] = "x";
  char answer = 0;
  Session().skipExisting = true;
  EXPECT_EQ(AskReplace(Session(), &answer, name, 0, 0), 'N');
  // With either flag set, no prompt is shown.
  Session().overwriteAll = true;  // wins over skipExisting
  EXPECT_EQ(AskReplace(Session(), &answer, name, 0, 0), 'Y');
  EXPECT_TRUE(ui.prompts.empty());
}

// The question only asks: a read-only file (here reached through a link at the name) keeps its
// attributes; the replacement itself swaps the directory entry.
TEST_F(UserInterfaceTest, ReplacingChangesNothingThroughTheName) {
  TempFolder folder;
  std::string target = folder.path("ro.txt");
  WriteWholeFile(target, "x");
  ASSERT_TRUE(SetPathAttributes(target.c_str(), nullptr, AttrReadOnly));
  std::string link = folder.path("link.txt");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ui.replaceAnswers = {ReplaceYes};
  char name[MaxPathSize];
  CopyText(name, sizeof(name), link.c_str());
  char answer = 0;
  EXPECT_EQ(AskReplace(Session(), &answer, name, 1, 0), 'Y');
  // Answering Yes leaves the read-only attribute of the link target in place.
  EXPECT_EQ(GetPathAttributes(target.c_str(), nullptr) & AttrReadOnly, uint32_t(AttrReadOnly));
  SetPathAttributes(target.c_str(), nullptr, 0);
}

TEST_F(UserInterfaceTest, NewNamesAreCutTo79Characters) {
  ui.newNames = {std::string(100, 'n')};
  char name[MaxPathSize] = "old";
  // A longer name is cut to 79 characters. The return is 1 when a name was accepted and 0 on a
  // cancel, which leaves the name unchanged.
  EXPECT_EQ(AskNewName(Session(), name), 1);
  EXPECT_EQ(strlen(name), 79u);
  EXPECT_EQ(AskNewName(Session(), name), 0);  // cancelled
  EXPECT_EQ(strlen(name), 79u);
}

// Unattended, no prompt is shown: a missing password fails the run with its reason logged, a
// missing volume is not there, an existing file is replaced and a failed write is not retried.
TEST_F(UserInterfaceTest, UnattendedRunsAskNothing) {
  Session().unattended = true;
  ui.passwords = {"typed"};
  ui.replaceAnswers = {ReplaceNo};
  ui.retries = {true};
  char password[MaxPasswordSize] = "stale";
  // The missing password sets the Fatal exit code and logs its reason, without counting as a user
  // break.
  EXPECT_FALSE(AskPassword(Session(), PasswordForEntry, "a.txt", password));
  EXPECT_STREQ(password, "");
  EXPECT_EQ(Session().runState, RunState::Running);  // not a user's cancel
  EXPECT_EQ(CurrentExitCode(Session()), ExitCode::Fatal);
  EXPECT_EQ(ui.lines, (std::vector<std::string>{std::string("E:") + BuiltInMessage(MsgPasswordNotGiven)}));

  CopyText(Session().password, sizeof Session().password, "given");  // from /password-file=
  // A password already in the session is used without asking.
  EXPECT_TRUE(AskPassword(Session(), PasswordForEntry, "a.txt", password));
  EXPECT_STREQ(password, "given");

  char volume[MaxPathSize] = "setup.part2.exe";
  // 0 means no next volume is offered.
  EXPECT_EQ(AskNextVolume(Session(), volume), 0);
  char name[MaxPathSize] = "old.txt";
  char answer = 0;
  EXPECT_EQ(AskReplace(Session(), &answer, name, 1, 0), 'Y');
  EXPECT_FALSE(AskRetryWrite(Session(), "full.bin"));
  EXPECT_TRUE(ui.prompts.empty());
}

TEST_F(UserInterfaceTest, FatalStopWaitMarksTheSession) {
  Session().extracting = true;
  // The stop wait marks the session as fatally stopped and in close mode, ends extraction and
  // calls the front end's wait once.
  FatalStopWait(Session());
  EXPECT_TRUE(Session().fatalStop);
  EXPECT_TRUE(Session().closeMode);
  EXPECT_FALSE(Session().extracting);
  EXPECT_EQ(ui.fatalWaits, 1);
}

}  // namespace
}  // namespace qiz
