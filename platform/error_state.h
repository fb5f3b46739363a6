// The process-wide error state: the exit code, how a new error combines with it, the reporting
// operations, and the one fatal path that ends the process.
#pragma once
#include <cstdint>

namespace qiz {

enum class ExitCode : int32_t {
  Ok = 0,
  Warning = 1,
  Fatal = 2,
  BadData = 3,
  WriteFailed = 5,
  OpenFailed = 6,
  OutOfMemory = 8,
  CreateFailed = 9,
  Cancelled = 255,
};

struct ErrorState {
  int32_t code = 0;  // the current ExitCode
};

// The combining rule: Warning and Cancelled only over Ok; Fatal over Ok and Warning; any other
// code replaces the current one.
int32_t CombineExitCode(int32_t current, ExitCode code);

// Operations on the session's ErrorState.
void ClearCode();
void RaiseExitCode(ExitCode code);
ExitCode CurrentExitCode();

// Records `code`, closes all files (deleting those created here), waits for the user to close
// the start dialog and ends the process with `code` itself. Never returns.
[[noreturn]] void FatalExit(ExitCode code);
// A step FatalExit runs after the files are closed (the extraction gives the folders it
// completed their settings); null removes it.
void SetFatalFinish(void (*finish)(void* context), void* context);

// Formats and logs an error line (counted in errorCount). Writes nothing once the run is
// stopping or when the format is empty. The archive name is accepted and not used. The OS error
// code is preserved.
void ShowError(const char* archiveName, const char* format, ...);

// "Not enough memory" (logged even while stopping), then FatalExit(OutOfMemory).
[[noreturn]] void ReportOutOfMemory();
// Messages only; the caller records the code where one applies.
void ReportOpenFailure(const char* archiveName, const char* fileName);
void ReportCreateFailure(const char* archiveName, const char* fileName);
void ReportReadFailure(const char* archiveName, const char* fileName);
void ReportWriteFailure(const char* archiveName, const char* fileName);
// Report, then FatalExit with Fatal (read, close, seek) or WriteFailed (write).
[[noreturn]] void FailOnRead(const char* fileName);
[[noreturn]] void FailOnWrite(const char* archiveName, const char* fileName);
[[noreturn]] void FailOnClose(const char* fileName);
[[noreturn]] void FailOnSeek(const char* fileName);
// Asks whether to retry a failed write of fileName; true for Retry. Preserves the OS error.
bool AskRetryWrite(const char* fileName);

// The message id that summarises a run with errors: 131 for CreateFailed, 132 for BadData,
// 127 otherwise.
uint32_t SummaryMessageId(int32_t code);

}  // namespace qiz
