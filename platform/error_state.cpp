#include "platform/error_state.h"

#include <cstdarg>

#include "platform/message_text.h"
#include "platform/process.h"
#include "platform/run_context.h"
#include "platform/text.h"
#include "platform/user_interface.h"

namespace qiz {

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

void ClearCode() {
  CurrentRun().errorState.code = int32_t(ExitCode::Ok);
  CurrentRun().errorState.stopCode = int32_t(ExitCode::Ok);
}

void RaiseExitCode(ExitCode code) {
  ErrorState& state = CurrentRun().errorState;
  state.code = CombineExitCode(state.code, code);
}

ExitCode CurrentExitCode() { return ExitCode(CurrentRun().errorState.code); }

ExitCode StopRun(ExitCode code) {
  RaiseExitCode(code);
  ErrorState& state = CurrentRun().errorState;
  if (state.stopCode == int32_t(ExitCode::Ok)) state.stopCode = int32_t(code);
  return ExitCode(state.stopCode);
}

bool RunStopped() { return CurrentRun().errorState.stopCode != int32_t(ExitCode::Ok); }

ExitCode StopCode() { return ExitCode(CurrentRun().errorState.stopCode); }

void ShowError(const char* /*archiveName*/, const char* format, ...) {
  if (CurrentRun().runState != RunState::Running || RunStopped()) return;
  if (format == nullptr || format[0] == 0) return;
  uint32_t osError = GetLastOsError();
  char text[4096];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof(text), format, args);
  va_end(args);
  LogError("%s", text);
  if (osError != 0) SetLastOsError(osError);
}

ExitCode ReportOutOfMemory() {
  // Written even when a cancel is pending: the reason for the end must be visible. Only the
  // first stop is told.
  if (!RunStopped()) LogError("%s", LoadMessage(MsgOutOfMemory));
  return StopRun(ExitCode::OutOfMemory);
}

void ReportOpenFailure(const char* archiveName, const char* fileName) {
  ShowError(archiveName, LoadMessage(MsgCannotOpen), fileName);
}

void ReportCreateFailure(const char* archiveName, const char* fileName) {
  ShowError(archiveName, LoadMessage(MsgCannotCreate), fileName);
}

void ReportReadFailure(const char* archiveName, const char* fileName) {
  ShowError(archiveName, LoadMessage(MsgReadError), fileName);
}

void ReportWriteFailure(const char* archiveName, const char* fileName) {
  ShowError(archiveName, LoadMessage(MsgWriteError), fileName);
}

ExitCode StopOnRead(const char* fileName) {
  ReportReadFailure(nullptr, fileName);
  return StopRun(ExitCode::Fatal);
}

ExitCode StopOnWrite(const char* archiveName, const char* fileName) {
  ReportWriteFailure(archiveName, fileName);
  return StopRun(ExitCode::WriteFailed);
}

ExitCode StopOnClose(const char* fileName) {
  ShowError(nullptr, LoadMessage(MsgCloseError), fileName);
  return StopRun(ExitCode::Fatal);
}

ExitCode StopOnSeek(const char* fileName) {
  ShowError(nullptr, LoadMessage(MsgSeekError), fileName);
  return StopRun(ExitCode::Fatal);
}

bool AskRetryWrite(const char* fileName) {
  char text[1280];
  FormatText(text, sizeof(text), LoadMessage(MsgWriteError), fileName);
  uint32_t osError = GetLastOsError();
  UserInterface* ui = CurrentRun().userInterface;
  bool retry = ui != nullptr && !CurrentRun().unattended && ui->retryPrompt(text);
  SetLastOsError(osError);
  return retry;
}

void RecordFailureCause(FailureCause cause) { CurrentRun().failureCauses |= cause; }

uint32_t SummaryMessageFor(int32_t code, uint32_t causes) {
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
