/*
 * Keeps a run's exit code and stop code in its ErrorState and writes error lines to its log.
 * RaiseExitCode merges each new code by CombineExitCode. StopRun also fixes the first stop code,
 * and after that ShowError writes nothing. The StopOn helpers pair a message with StopRun, and
 * AskRetryWrite asks the run's user interface unless the run is unattended.
 */
#include "platform/error_state.h"

#include <cstdarg>

#include "platform/message_text.h"
#include "platform/process.h"
#include "platform/run_context.h"
#include "platform/text.h"
#include "platform/user_interface.h"

namespace qiz {

// For example, current Warning with Fatal gives 2, current BadData with Fatal stays 3, and current
// Cancelled with BadData gives 3, because other codes replace whatever is there.
int32_t CombineExitCode(int32_t current, ExitCode code) {
  switch (code) {
    case ExitCode::Warning:
    case ExitCode::Cancelled:
      return current == int32_t(ExitCode::Ok) ? int32_t(code) : current;
    case ExitCode::Fatal:
      return current == int32_t(ExitCode::Ok) || current == int32_t(ExitCode::Warning) ? int32_t(code)
                                                                                        : current;
    default:
      return int32_t(code);
  }
}

void ClearCode(RunContext& run) {
  run.errorState.code = int32_t(ExitCode::Ok);
  run.errorState.stopCode = int32_t(ExitCode::Ok);
}

void RaiseExitCode(RunContext& run, ExitCode code) {
  ErrorState& state = run.errorState;
  state.code = CombineExitCode(state.code, code);
}

ExitCode CurrentExitCode(const RunContext& run) { return ExitCode(run.errorState.code); }

// The first stop wins: StopRun(Fatal) then StopRun(WriteFailed) keeps stop code 2 while the exit
// code becomes 5.
ExitCode StopRun(RunContext& run, ExitCode code) {
  RaiseExitCode(run, code);
  ErrorState& state = run.errorState;
  if (state.stopCode == int32_t(ExitCode::Ok)) state.stopCode = int32_t(code);
  return ExitCode(state.stopCode);
}

bool RunStopped(const RunContext& run) { return run.errorState.stopCode != int32_t(ExitCode::Ok); }

ExitCode StopCode(const RunContext& run) { return ExitCode(run.errorState.stopCode); }

void ShowError(RunContext& run, const char* /*archiveName*/, const char* format, ...) {
  // Nothing is logged unless the run is in the Running state and has not stopped.
  if (run.runState != RunState::Running || RunStopped(run)) return;
  if (format == nullptr || format[0] == 0) return;
  // Taken before formatting and logging, which may change it; it is set back only when it was
  // nonzero.
  uint32_t osError = GetLastOsError();
  char text[4096];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof(text), format, args);
  va_end(args);
  LogError(run, "%s", text);
  if (osError != 0) SetLastOsError(osError);
}

ExitCode ReportOutOfMemory(RunContext& run) {
  // Written even when a cancel is pending: the reason for the end must be visible. Only the
  // first stop is told.
  if (!RunStopped(run)) LogError(run, "%s", LoadMessage(MsgOutOfMemory));
  // This is OutOfMemory only if no earlier stop set another code.
  return StopRun(run, ExitCode::OutOfMemory);
}

void ReportOpenFailure(RunContext& run, const char* archiveName, const char* fileName) {
  ShowError(run, archiveName, LoadMessage(MsgCannotOpen), fileName);
}

void ReportCreateFailure(RunContext& run, const char* archiveName, const char* fileName) {
  ShowError(run, archiveName, LoadMessage(MsgCannotCreate), fileName);
}

void ReportReadFailure(RunContext& run, const char* archiveName, const char* fileName) {
  ShowError(run, archiveName, LoadMessage(MsgReadError), fileName);
}

void ReportWriteFailure(RunContext& run, const char* archiveName, const char* fileName) {
  ShowError(run, archiveName, LoadMessage(MsgWriteError), fileName);
}

ExitCode StopOnRead(RunContext& run, const char* fileName) {
  ReportReadFailure(run, nullptr, fileName);
  return StopRun(run, ExitCode::Fatal);
}

ExitCode StopOnWrite(RunContext& run, const char* archiveName, const char* fileName) {
  ReportWriteFailure(run, archiveName, fileName);
  return StopRun(run, ExitCode::WriteFailed);
}

ExitCode StopOnClose(RunContext& run, const char* fileName) {
  ShowError(run, nullptr, LoadMessage(MsgCloseError), fileName);
  return StopRun(run, ExitCode::Fatal);
}

ExitCode StopOnSeek(RunContext& run, const char* fileName) {
  ShowError(run, nullptr, LoadMessage(MsgSeekError), fileName);
  return StopRun(run, ExitCode::Fatal);
}

bool AskRetryWrite(RunContext& run, const char* fileName) {
  char text[1280];
  FormatText(text, sizeof(text), LoadMessage(MsgWriteError), fileName);
  uint32_t osError = GetLastOsError();
  UserInterface* ui = run.userInterface;
  // With no interface, or in an unattended run, the answer is false, so Write stops the run.
  bool retry = ui != nullptr && !run.unattended && ui->retryPrompt(text);
  SetLastOsError(osError);
  return retry;
}

// Causes accumulate as bits; nothing here clears them.
void RecordFailureCause(RunContext& run, FailureCause cause) { run.failureCauses |= cause; }

uint32_t SummaryMessageFor(int32_t code, uint32_t causes) {
  // A missing part is checked before a wrong password because its entries fail their checks too.
  if (causes & FailureMissingPart) return MsgSummaryMissingPart;
  if (causes & FailureWrongPassword) return MsgSummaryWrongPassword;
  return SummaryMessageId(code);
}

uint32_t SummaryMessageId(int32_t code) {
  if (code == int32_t(ExitCode::CreateFailed)) return MsgFilesNotCreated;
  if (code == int32_t(ExitCode::BadData)) return MsgFilesCorrupt;
  return MsgErrorsEncountered;
}

}  // namespace qiz
