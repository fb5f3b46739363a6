// Ending the process on an outside request (SIGINT, SIGTERM, SIGHUP, SIGPIPE on POSIX; the
// console control events on Windows) without leaving a partly written output behind: the output
// being written is recorded here, and the handler removes it before the process ends.
#pragma once
#include <cstdint>

#include "platform/text.h"

namespace qiz {

// Installs the handlers; a request then removes the recorded output and ends the process with
// `exitCode`. Until this is called the system's default handling stays. Before it ends, the
// handler writes the line `message` to the error output, with `removedNote` added when it
// removed an output (static texts; no message: nothing is written).
void InstallInterruptCleanup(uint32_t exitCode, const char* message = nullptr, const char* removedNote = nullptr);
// For a program that removes its own temporaries as it unwinds (qiz create keeps several until
// the end): a request is only noted, DiskFile's reads and writes fail from then on, and the
// program sees InterruptRequested() on its way out and ends with its cancel code. A second
// request ends the process at once with `exitCode`, removing the recorded output.
void InstallInterruptStop(uint32_t exitCode);
// A request came while InstallInterruptStop's handling was in place.
bool InterruptRequested();
// Records the file that is being written (its name in the system's form, kept in a fixed buffer
// the handler can use without allocating). Null or a name too long to keep clears the record.
void RecordPartialOutput(const char* name, const WideChar* nameW);
// Holds the handled signals back for its lifetime (creating and recording an output is one
// step for them); a signal that came meanwhile is handled when it ends. Nothing on Windows,
// where the handler runs on its own thread.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  unsigned char saved[128];  // the previous signal mask
};

// The output was finished, renamed or deleted: nothing is to be removed any more.
void ClearPartialOutput();

}  // namespace qiz
