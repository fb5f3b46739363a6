// Ending the process on an outside request (SIGINT, SIGTERM, SIGHUP, SIGPIPE on POSIX; the
// console control events on Windows) without leaving a partly written output behind: the output
// being written is recorded here, and the handler removes it before the process ends.
#pragma once
#include <cstdint>

#include "platform/text.h"

namespace qiz {

// Installs the handlers; a request then removes the recorded output and ends the process with
// `exitCode`. Until this is called the system's default handling stays.
void InstallInterruptCleanup(uint32_t exitCode);
// Records the file that is being written (its name in the system's form, kept in a fixed buffer
// the handler can use without allocating). Null or a name too long to keep clears the record.
void RecordPartialOutput(const char* name, const WideChar* nameW);
// The output was finished, renamed or deleted: nothing is to be removed any more.
void ClearPartialOutput();

}  // namespace qiz
