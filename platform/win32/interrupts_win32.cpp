// Interrupt cleanup on Windows: the console control handler runs on its own thread, so the
// recorded name is published through a flag that is set only while the name is complete.
#include <windows.h>

#include "platform/interrupts.h"
#include "platform/win32/win32_names.h"

namespace qiz {

namespace {

wchar_t partialNameW[MaxPathSize];
char partialName[MaxPathSize];
volatile LONG partialRecorded = 0;  // 1: wide name, 2: ANSI name
uint32_t interruptExitCode = 255;
// Stop mode: the first request is only noted.
volatile LONG stopOnRequest = 0;
volatile LONG requested = 0;
const char* interruptMessage = nullptr;
const char* removedMessage = nullptr;

void WriteError(const char* text) {
  if (text == nullptr) return;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(lstrlenA(text)), &written, nullptr);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (stopOnRequest && InterlockedExchange(&requested, 1) == 0) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Closing the console, logging off or shutting down ends the process once the handler
    // returns: give the program the time the system allows to unwind and clean up.
    Sleep(4000);
    return TRUE;
  }
  const LONG recorded = InterlockedCompareExchange(&partialRecorded, 0, 0);
  const bool removed = (recorded == 1 && DeleteFileW(partialNameW)) || (recorded == 2 && DeleteFileA(partialName));
  WriteError(interruptMessage);
  if (removed && interruptMessage != nullptr) WriteError(removedMessage);
  if (interruptMessage != nullptr) WriteError("\n");
  ExitProcess(interruptExitCode);
  return TRUE;
}

}  // namespace

void InstallInterruptCleanup(uint32_t exitCode, const char* message, const char* removedNote) {
  interruptExitCode = exitCode;
  interruptMessage = message;
  removedMessage = removedNote;
  InterlockedExchange(&stopOnRequest, 0);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void InstallInterruptStop(uint32_t exitCode) {
  interruptExitCode = exitCode;
  InterlockedExchange(&stopOnRequest, 1);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool InterruptRequested() { return InterlockedCompareExchange(&requested, 0, 0) != 0; }

void RecordPartialOutput(const char* name, const WideChar* nameW) {
  InterlockedExchange(&partialRecorded, 0);
  if (UseWide(nameW)) {
    if (WideLength(nameW) >= MaxPathSize) return;
    CopyWide(reinterpret_cast<WideChar*>(partialNameW), MaxPathSize, nameW);
    InterlockedExchange(&partialRecorded, 1);
  } else if (name != nullptr && name[0] != 0) {
    CopyText(partialName, MaxPathSize, name);
    InterlockedExchange(&partialRecorded, 2);
  }
}

void ClearPartialOutput() { InterlockedExchange(&partialRecorded, 0); }

InterruptsHeld::InterruptsHeld() : saved{} {}
InterruptsHeld::~InterruptsHeld() {}

}  // namespace qiz
