// Process-level services of the platform.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qiz {

// Major version of an NT-family system, 0 on the 9x family. POSIX answers as a current NT
// system (10): wide names and folder times are used; NTFS-only data is passed over elsewhere.
int32_t IsWinNT();
// Security descriptors and alternate data streams can be applied to extracted files (NT). POSIX
// answers false: those service blocks are passed over there.
bool HasNtfsServices();
// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount();
// Full path of the running program; false (out empty) on failure.
bool GetModulePath(char* out, size_t outSize);
// The raw command line (Windows: as given to the process; POSIX: the arguments joined by
// blanks, those containing a blank quoted).
void GetRawCommandLine(char* out, size_t outSize);
// Sets a variable for this process and the processes it starts.
bool SetEnvironmentValue(const char* name, const char* value);
// The value of a variable; false when it is not set or longer than size - 1 characters.
bool GetEnvironmentValue(const char* name, char* out, size_t size);
// Removes a variable from this process and the processes it starts.
void ClearEnvironmentValue(const char* name);
// The module carries a dialog resource of that name (always false without resources).
bool ModuleHasDialog(const char* name);
// The last OS error code of the thread (errno on POSIX), and setting it back.
uint32_t GetLastOsError();
void SetLastOsError(uint32_t error);
// Flushes standard output and ends the process at once with `code`.
[[noreturn]] void EndProcess(uint32_t code);

}  // namespace qiz
