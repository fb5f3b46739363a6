#include "platform/error_state.h"

#include <gtest/gtest.h>

#include "driver/run_end.h"
#include "driver/sfx_session.h"
#include "platform/disk_file.h"
#include "platform/process.h"
#include "tests/support/session_fixture.h"
#include "ui/message_table.h"

namespace qiz {
namespace {

using ErrorStateTest = SessionTest;

TEST(ExitCodes, CombiningRule) {
  struct Case {
    ExitCode first, second, expected;
  } cases[] = {
      {ExitCode::BadData, ExitCode::Warning, ExitCode::BadData},
      {ExitCode::CreateFailed, ExitCode::BadData, ExitCode::BadData},
      {ExitCode::BadData, ExitCode::Fatal, ExitCode::BadData},
      {ExitCode::Warning, ExitCode::Fatal, ExitCode::Fatal},
      {ExitCode::Ok, ExitCode::Warning, ExitCode::Warning},
      {ExitCode::OpenFailed, ExitCode::Cancelled, ExitCode::OpenFailed},
      {ExitCode::Ok, ExitCode::Cancelled, ExitCode::Cancelled},
      {ExitCode::Fatal, ExitCode::Warning, ExitCode::Fatal},
      {ExitCode::Fatal, ExitCode::WriteFailed, ExitCode::WriteFailed},
      {ExitCode::Cancelled, ExitCode::OutOfMemory, ExitCode::OutOfMemory},
      {ExitCode::Cancelled, ExitCode::Fatal, ExitCode::Cancelled},
  };
  for (const Case& c : cases) {
    int32_t code = CombineExitCode(CombineExitCode(0, c.first), c.second);
    EXPECT_EQ(code, int32_t(c.expected)) << int(c.first) << " then " << int(c.second);
  }
}

TEST_F(ErrorStateTest, RaiseAndClearWorkOnTheSessionState) {
  RaiseExitCode(Session(), ExitCode::CreateFailed);
  RaiseExitCode(Session(), ExitCode::Warning);
  EXPECT_EQ(CurrentExitCode(Session()), ExitCode::CreateFailed);
  ClearCode(Session());
  EXPECT_EQ(CurrentExitCode(Session()), ExitCode::Ok);
}

TEST_F(ErrorStateTest, ShowErrorLogsCountsAndStaysQuietWhenStopping) {
  ShowError(Session(), "arc", LoadMessage(MsgCannotOpen), "a.txt");
  ASSERT_EQ(ui.lines.size(), 1u);
  EXPECT_EQ(ui.lines[0], "E:Cannot open a.txt");
  EXPECT_EQ(Session().errorCount, 1);

  ShowError(Session(), nullptr, "");  // an id without text writes nothing and counts nothing
  EXPECT_EQ(Session().errorCount, 1);

  Session().runState = RunState::UserBreak;
  ShowError(Session(), nullptr, LoadMessage(MsgCrcFailed), "b.txt");
  EXPECT_EQ(ui.lines.size(), 1u);
  EXPECT_EQ(Session().errorCount, 1);
}

TEST_F(ErrorStateTest, ReportOperationsUseTheirMessages) {
  ReportCreateFailure(Session(), nullptr, "x");
  ReportReadFailure(Session(), nullptr, "y");
  ReportWriteFailure(Session(), nullptr, "z");
  ASSERT_EQ(ui.lines.size(), 3u);
  EXPECT_EQ(ui.lines[0], "E:Cannot create x");
  EXPECT_EQ(ui.lines[1], "E:Read error in the file y");
  EXPECT_EQ(ui.lines[2], "E:Write error in the file z. Probably the disk is full");
  EXPECT_EQ(CurrentExitCode(Session()), ExitCode::Ok);  // reporting alone records nothing
}

TEST_F(ErrorStateTest, SummaryMessageFollowsTheCode) {
  EXPECT_EQ(SummaryMessageId(int32_t(ExitCode::CreateFailed)), uint32_t(MsgFilesNotCreated));
  EXPECT_EQ(SummaryMessageId(int32_t(ExitCode::BadData)), uint32_t(MsgFilesCorrupt));
  EXPECT_EQ(SummaryMessageId(int32_t(ExitCode::Warning)), uint32_t(MsgErrorsEncountered));
}

// A wrong password or a missing part fails entries as damaged data (exit code 3), but the user
// needs another advice than "download a fresh copy".
TEST_F(ErrorStateTest, SummaryMessageByCause) {
  struct Case {
    ExitCode code;
    uint32_t causes;
    uint32_t summary;
  } cases[] = {
      {ExitCode::BadData, 0, MsgFilesCorrupt},
      {ExitCode::BadData, FailureWrongPassword, MsgSummaryWrongPassword},
      {ExitCode::BadData, FailureMissingPart, MsgSummaryMissingPart},
      {ExitCode::BadData, FailureMissingPart | FailureWrongPassword, MsgSummaryMissingPart},
      {ExitCode::CreateFailed, 0, MsgFilesNotCreated},
      {ExitCode::Warning, FailureMissingPart, MsgSummaryMissingPart},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SummaryMessageFor(int32_t(c.code), c.causes), c.summary) << int(c.code) << " " << c.causes;
  }
  RecordFailureCause(Session(), FailureWrongPassword);
  RecordFailureCause(Session(), FailureMissingPart);
  EXPECT_EQ(Session().failureCauses, uint32_t(FailureWrongPassword | FailureMissingPart));
}

TEST_F(ErrorStateTest, AskRetryWriteShowsTheWriteErrorAndKeepsTheOsError) {
  ui.retries = {true, false};
  SetLastOsError(28);
  EXPECT_TRUE(AskRetryWrite(Session(), "out.bin"));
  EXPECT_EQ(GetLastOsError(), 28u);
  EXPECT_FALSE(AskRetryWrite(Session(), "out.bin"));
  ASSERT_EQ(ui.prompts.size(), 2u);
  EXPECT_EQ(ui.prompts[0], "retry Write error in the file out.bin. Probably the disk is full");
  EXPECT_TRUE(ui.lines.empty());  // the box itself is not logged
}

// A fatal case records its code as the stop code (the first one wins) and travels up; the
// combined code goes on by the usual rule.
TEST_F(ErrorStateTest, StopRecordsTheFirstFatalCode) {
  EXPECT_FALSE(RunStopped(Session()));
  RaiseExitCode(Session(), ExitCode::BadData);
  EXPECT_EQ(StopRun(Session(), ExitCode::Fatal), ExitCode::Fatal);
  EXPECT_EQ(StopRun(Session(), ExitCode::OutOfMemory), ExitCode::Fatal);
  EXPECT_TRUE(RunStopped(Session()));
  EXPECT_EQ(StopCode(Session()), ExitCode::Fatal);
  EXPECT_EQ(CurrentExitCode(Session()), ExitCode::OutOfMemory);
  ClearCode(Session());
  EXPECT_FALSE(RunStopped(Session()));
}

// Once stopped, error lines are no longer written; "Not enough memory" is, even when a cancel
// is pending, as the reason for the end.
TEST_F(ErrorStateTest, OutOfMemoryIsLoggedEvenWhenStopping) {
  Session().runState = RunState::UserBreak;
  EXPECT_EQ(ReportOutOfMemory(Session()), ExitCode::OutOfMemory);
  StopOnRead(Session(), "after.bin");
  EXPECT_EQ(ui.lines, std::vector<std::string>{"E:Not enough memory"});
  EXPECT_EQ(StopCode(Session()), ExitCode::OutOfMemory);
}

// The end of a stopped run: the stop code itself, not the combined one, after closing every file
// and deleting the output files created by this run, and after the user's close.
TEST_F(ErrorStateTest, EndOfAStoppedRunDeletesCreatedFilesAndWaits) {
  struct StopWaitUi : RecordingInterface {
    void fatalStopWait() override { waited++; }
    int waited = 0;
  } waitUi;
  Session().userInterface = &waitUi;
  TempFolder folder;
  std::string created = folder.path("partial.out");
  std::string opened = folder.path("input.bin");
  WriteWholeFile(opened, "keep me");
  DiskFile input;
  DiskFile output;
  ASSERT_TRUE(input.Open(opened.c_str(), nullptr));
  ASSERT_TRUE(output.Create(created.c_str(), nullptr));
  ASSERT_TRUE(output.Write("half", 4));
  CopyText(Session().password, sizeof Session().password, "secret");
  RaiseExitCode(Session(), ExitCode::BadData);
  StopRun(Session(), ExitCode::OutOfMemory);
  EXPECT_EQ(EndStoppedRun(Session()), 8u);
  EXPECT_EQ(waitUi.waited, 1);
  EXPECT_FALSE(FileExists(created));
  EXPECT_EQ(ReadWholeFile(opened), "keep me");
  EXPECT_EQ(Session().password[0], 0);
}

}  // namespace
}  // namespace qiz
