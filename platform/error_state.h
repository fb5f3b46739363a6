// The error state of a run: the exit code, how a new error combines with it, the reporting
// operations, and the stop of a run. Nothing here ends the process: a fatal case records its
// code as the run's stop code and travels up as a value; the program entry points end the run.
#pragma once
#include <cstdint>

namespace qiz {

struct RunContext;

enum class ExitCode : int32_t {
  Ok = 0,
  Warning = 1,
  Fatal = 2,
  BadData = 3,
  WriteFailed = 5,
  OpenFailed = 6,
  OutOfMemory = 8,
  CreateFailed = 9,
  SetupFailed = 10,  // the setup program could not be started
  Cancelled = 255,
};

struct ErrorState {
  int32_t code = 0;  // the current ExitCode
  // The code of the fatal case that stopped the run (0 while it goes on). The run ends with this
  // code itself, not the combined one.
  int32_t stopCode = 0;
};

// The combining rule: Warning and Cancelled only over Ok; Fatal over Ok and Warning; any other
// code replaces the current one.
int32_t CombineExitCode(int32_t current, ExitCode code);

// Operations on the ErrorState of `run`.
void ClearCode(RunContext& run);
void RaiseExitCode(RunContext& run, ExitCode code);
ExitCode CurrentExitCode(const RunContext& run);

// A fatal case: records `code` (combined into the current code, and as the stop code unless an
// earlier stop set one) and returns the stop code. From now on no error line is written, failed
// file writes are not retried and the engine's loops unwind; the program entry point then ends
// the run (EndStoppedRun).
ExitCode StopRun(RunContext& run, ExitCode code);
// A fatal case has stopped the run.
bool RunStopped(const RunContext& run);
// The code the stopped run ends with; Ok while it goes on.
ExitCode StopCode(const RunContext& run);

// Formats and logs an error line (counted in errorCount). Writes nothing once the run is
// stopping or when the format is empty. The archive name is accepted and not used. The OS error
// code is preserved.
void ShowError(RunContext& run, const char* archiveName, const char* format, ...);

// "Not enough memory" (logged even while stopping), then StopRun(OutOfMemory).
ExitCode ReportOutOfMemory(RunContext& run);
// Messages only; the caller records the code where one applies.
void ReportOpenFailure(RunContext& run, const char* archiveName, const char* fileName);
void ReportCreateFailure(RunContext& run, const char* archiveName, const char* fileName);
void ReportReadFailure(RunContext& run, const char* archiveName, const char* fileName);
void ReportWriteFailure(RunContext& run, const char* archiveName, const char* fileName);
// Report, then StopRun with Fatal (read, close, seek) or WriteFailed (write); the stop code.
ExitCode StopOnRead(RunContext& run, const char* fileName);
ExitCode StopOnWrite(RunContext& run, const char* archiveName, const char* fileName);
ExitCode StopOnClose(RunContext& run, const char* fileName);
ExitCode StopOnSeek(RunContext& run, const char* fileName);
// Asks whether to retry a failed write of fileName; true for Retry. Preserves the OS error.
bool AskRetryWrite(RunContext& run, const char* fileName);

// The message id that summarises a run with errors: 131 for CreateFailed, 132 for BadData,
// 127 otherwise.
uint32_t SummaryMessageId(int32_t code);

// Why entries failed, beyond the exit code: the summary tells the user what to do about it.
enum FailureCause : uint32_t {
  FailureWrongPassword = 1,  // an encrypted entry or header failed its check
  FailureMissingPart = 2,    // a volume of the set was not there
};
// Adds `cause` to the causes of `run`.
void RecordFailureCause(RunContext& run, FailureCause cause);
// The summary by cause: a missing part first (its entries fail their checks too), then a wrong
// password, else SummaryMessageId(code).
uint32_t SummaryMessageFor(int32_t code, uint32_t causes);

}  // namespace qiz
