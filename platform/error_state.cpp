#include "platform/error_state.h"

#include <cstdarg>
#include <cstdlib>

#include "crypto/memory_wipe.h"
#include "crypto/password_cipher.h"
#include "driver/sfx_session.h"
#include "platform/disk_file.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/user_interface.h"
#include "ui/message_table.h"

namespace qiz {

namespace {
// The fuzz targets build the engine with QIZ_FATAL_EXIT_ABORTS=1: a hostile input that reaches
// the fatal end would otherwise end the fuzzer quietly with the exit code and leave no input
// behind, while an abort is a crash that the fuzzer reports and keeps.
#ifndef QIZ_FATAL_EXIT_ABORTS
#define QIZ_FATAL_EXIT_ABORTS 0
#endif
constexpr bool FatalExitAborts = QIZ_FATAL_EXIT_ABORTS != 0;
}  // namespace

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

void ClearCode() { Session().errorState.code = int32_t(ExitCode::Ok); }

void RaiseExitCode(ExitCode code) {
  ErrorState& state = Session().errorState;
  state.code = CombineExitCode(state.code, code);
}

ExitCode CurrentExitCode() { return ExitCode(Session().errorState.code); }

namespace {
void (*fatalFinish)(void*) = nullptr;
void* fatalFinishContext = nullptr;
}  // namespace

void SetFatalFinish(void (*finish)(void* context), void* context) {
  fatalFinish = finish;
  fatalFinishContext = context;
}

void FatalExit(ExitCode code) {
  if (FatalExitAborts) abort();
  RaiseExitCode(code);
  // The process ends without running destructors: secrets are wiped here.
  WipeMemory(Session().password, sizeof Session().password);
  WipeKeyCache();
  CloseAll();
  if (fatalFinish != nullptr) {
    void (*finish)(void*) = fatalFinish;
    fatalFinish = nullptr;  // once, even if it ends fatally itself
    finish(fatalFinishContext);
  }
  FatalStopWait();
  EndProcess(uint32_t(code));
}

void ShowError(const char* /*archiveName*/, const char* format, ...) {
  if (Session().runState != RunState::Running) return;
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

void ReportOutOfMemory() {
  // Written even when a cancel is pending: the reason for the end must be visible.
  LogError("%s", LoadMessage(MsgOutOfMemory));
  FatalExit(ExitCode::OutOfMemory);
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

void FailOnRead(const char* fileName) {
  ReportReadFailure(nullptr, fileName);
  FatalExit(ExitCode::Fatal);
}

void FailOnWrite(const char* archiveName, const char* fileName) {
  ReportWriteFailure(archiveName, fileName);
  FatalExit(ExitCode::WriteFailed);
}

void FailOnClose(const char* fileName) {
  ShowError(nullptr, LoadMessage(MsgCloseError), fileName);
  FatalExit(ExitCode::Fatal);
}

void FailOnSeek(const char* fileName) {
  ShowError(nullptr, LoadMessage(MsgSeekError), fileName);
  FatalExit(ExitCode::Fatal);
}

bool AskRetryWrite(const char* fileName) {
  char text[1280];
  FormatText(text, sizeof(text), LoadMessage(MsgWriteError), fileName);
  uint32_t osError = GetLastOsError();
  UserInterface* ui = Session().userInterface;
  bool retry = ui != nullptr && ui->retryPrompt(text);
  SetLastOsError(osError);
  return retry;
}

uint32_t SummaryMessageId(int32_t code) {
  if (code == int32_t(ExitCode::CreateFailed)) return MsgFilesNotCreated;
  if (code == int32_t(ExitCode::BadData)) return MsgFilesCorrupt;
  return MsgErrorsEncountered;
}

}  // namespace qiz
