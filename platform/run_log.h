// The log file of a run (the /log= switch): every line of the message log, error lines marked,
// and the run's result at its end, so that a deployment tool can read what an unattended run did.
#pragma once
#include <cstdint>

namespace qiz {

// Starts a fresh log file at `path` (replacing an older one). False when it cannot be written.
bool OpenRunLog(const char* path);
// Appends one line ("error: " before an error line); nothing while no log file is open.
void WriteRunLog(const char* text, bool error);
// Ends the log with the run's exit code and closes it.
void CloseRunLog(uint32_t exitCode);

}  // namespace qiz
