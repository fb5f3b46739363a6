#include "platform/error_state.h"

#include <gtest/gtest.h>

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
  RaiseExitCode(ExitCode::CreateFailed);
  RaiseExitCode(ExitCode::Warning);
  EXPECT_EQ(CurrentExitCode(), ExitCode::CreateFailed);
  ClearCode();
  EXPECT_EQ(CurrentExitCode(), ExitCode::Ok);
}

TEST_F(ErrorStateTest, ShowErrorLogsCountsAndStaysQuietWhenStopping) {
  ShowError("arc", LoadMessage(MsgCannotOpen), "a.txt");
  ASSERT_EQ(ui.lines.size(), 1u);
  EXPECT_EQ(ui.lines[0], "E:Cannot open a.txt");
  EXPECT_EQ(Session().errorCount, 1);

  ShowError(nullptr, "");  // an id without text writes nothing and counts nothing
  EXPECT_EQ(Session().errorCount, 1);

  Session().runState = RunState::UserBreak;
  ShowError(nullptr, LoadMessage(MsgCrcFailed), "b.txt");
  EXPECT_EQ(ui.lines.size(), 1u);
  EXPECT_EQ(Session().errorCount, 1);
}

TEST_F(ErrorStateTest, ReportOperationsUseTheirMessages) {
  ReportCreateFailure(nullptr, "x");
  ReportReadFailure(nullptr, "y");
  ReportWriteFailure(nullptr, "z");
  ASSERT_EQ(ui.lines.size(), 3u);
  EXPECT_EQ(ui.lines[0], "E:Cannot create x");
  EXPECT_EQ(ui.lines[1], "E:Read error in the file y");
  EXPECT_EQ(ui.lines[2], "E:Write error in the file z. Probably the disk is full");
  EXPECT_EQ(CurrentExitCode(), ExitCode::Ok);  // reporting alone records nothing
}

TEST_F(ErrorStateTest, SummaryMessageFollowsTheCode) {
  EXPECT_EQ(SummaryMessageId(int32_t(ExitCode::CreateFailed)), uint32_t(MsgFilesNotCreated));
  EXPECT_EQ(SummaryMessageId(int32_t(ExitCode::BadData)), uint32_t(MsgFilesCorrupt));
  EXPECT_EQ(SummaryMessageId(int32_t(ExitCode::Warning)), uint32_t(MsgErrorsEncountered));
}

TEST_F(ErrorStateTest, AskRetryWriteShowsTheWriteErrorAndKeepsTheOsError) {
  ui.retries = {true, false};
  SetLastOsError(28);
  EXPECT_TRUE(AskRetryWrite("out.bin"));
  EXPECT_EQ(GetLastOsError(), 28u);
  EXPECT_FALSE(AskRetryWrite("out.bin"));
  ASSERT_EQ(ui.prompts.size(), 2u);
  EXPECT_EQ(ui.prompts[0], "retry Write error in the file out.bin. Probably the disk is full");
  EXPECT_TRUE(ui.lines.empty());  // the box itself is not logged
}

using FatalExitDeathTest = ErrorStateTest;

// The fatal path ends the process with the code given, not the combined one, after closing
// every file and deleting the output files created by this process.
TEST_F(FatalExitDeathTest, EndsWithItsOwnCodeAndDeletesCreatedFiles) {
  TempFolder folder;
  std::string created = folder.path("partial.out");
  std::string opened = folder.path("input.bin");
  WriteWholeFile(opened, "keep me");
  EXPECT_EXIT(
      {
        DiskFile input;
        DiskFile output;
        if (!input.Open(opened.c_str(), nullptr) || !output.Create(created.c_str(), nullptr)) _exit(99);
        output.Write("half", 4);
        RaiseExitCode(ExitCode::BadData);
        FatalExit(ExitCode::OutOfMemory);
      },
      ::testing::ExitedWithCode(8), "");
  EXPECT_FALSE(FileExists(created));
  EXPECT_EQ(ReadWholeFile(opened), "keep me");
}

TEST_F(FatalExitDeathTest, WaitsForTheUserBeforeEnding) {
  struct StopWaitUi : RecordingInterface {
    void fatalStopWait() override { fputs("waiting for close", stderr); }
  } waitUi;
  Session().userInterface = &waitUi;
  EXPECT_EXIT(FatalExit(ExitCode::Cancelled), ::testing::ExitedWithCode(255), "waiting for close");
}

TEST_F(FatalExitDeathTest, OutOfMemoryIsLoggedEvenWhenStopping) {
  struct StderrUi : RecordingInterface {
    void logLine(const char* text, bool) override { fputs(text, stderr); }
  } errUi;
  Session().userInterface = &errUi;
  Session().runState = RunState::UserBreak;
  EXPECT_EXIT(ReportOutOfMemory(), ::testing::ExitedWithCode(8), "Not enough memory");
}

}  // namespace
}  // namespace qiz
