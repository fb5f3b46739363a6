// Interrupt cleanup on POSIX: the handler only calls unlink and _exit, both async-signal-safe,
// on a name that was converted before it was recorded.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/interrupts.h"
#include "platform/os_file.h"

namespace qiz {

namespace {

char partialName[4 * MaxPathSize];
// Set only while partialName holds a complete name; written before and after the name changes.
volatile sig_atomic_t partialRecorded = 0;
volatile sig_atomic_t interruptExitCode = 255;
// Stop mode: the first request is only noted.
volatile sig_atomic_t stopOnRequest = 0;
volatile sig_atomic_t requested = 0;
const char* volatile interruptMessage = nullptr;
const char* volatile removedMessage = nullptr;

void WriteError(const char* text) {
  if (text == nullptr) return;
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

extern "C" void OnInterrupt(int) {
  if (stopOnRequest && !requested) {
    requested = 1;
    return;
  }
  const bool removed = partialRecorded && unlink(partialName) == 0;
  WriteError(interruptMessage);
  if (removed && interruptMessage != nullptr) WriteError(removedMessage);
  if (interruptMessage != nullptr) WriteError("\n");
  _exit(int(interruptExitCode));
}

void InstallHandlers(uint32_t exitCode) {
  interruptExitCode = sig_atomic_t(exitCode);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigfillset(&action.sa_mask);  // one handler at a time
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  for (int signalNumber : signals) sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallInterruptCleanup(uint32_t exitCode, const char* message, const char* removedNote) {
  interruptMessage = message;
  removedMessage = removedNote;
  stopOnRequest = 0;
  InstallHandlers(exitCode);
}

void InstallInterruptStop(uint32_t exitCode) {
  stopOnRequest = 1;
  InstallHandlers(exitCode);
}

bool InterruptRequested() { return requested != 0; }

void RecordPartialOutput(const char* name, const WideChar* nameW) {
  partialRecorded = 0;
  if (name == nullptr && nameW == nullptr) return;
  if (OsNativeName(name, nameW, partialName, sizeof partialName)) partialRecorded = 1;
}

void ClearPartialOutput() { partialRecorded = 0; }

static_assert(sizeof(sigset_t) <= 128, "signal mask fits the saved bytes");

InterruptsHeld::InterruptsHeld() {
  sigset_t held;
  sigemptyset(&held);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  for (int signalNumber : signals) sigaddset(&held, signalNumber);
  sigprocmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(saved));
}

InterruptsHeld::~InterruptsHeld() { sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved), nullptr); }

}  // namespace qiz
