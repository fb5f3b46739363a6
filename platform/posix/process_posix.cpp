/*
 * Process services on POSIX: monotonic millisecond ticks, the executable path and command line
 * read from /proc, environment access, errno as the last error, and exit after flushing stdio. The
 * Windows capability queries give fixed answers.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/process.h"
#include "platform/text.h"

namespace qiz {

// Always reports 10.
int32_t IsWinNT() { return 10; }

bool HasNtfsServices() { return false; }

uint32_t TickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Milliseconds of the monotonic clock, cut to 32 bits, so the count wraps about every 49.7 days.
  return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

bool GetModulePath(char* out, size_t outSize) {
  if (outSize == 0) return false;
  ssize_t n = readlink("/proc/self/exe", out, outSize - 1);
  // readlink does not add a terminator. A result that fills the space may be cut short, so it is
  // treated as failure.
  if (n <= 0 || size_t(n) >= outSize - 1) {
    out[0] = 0;
    return false;
  }
  out[n] = 0;
  return true;
}

void GetRawCommandLine(char* out, size_t outSize) {
  if (outSize == 0) return;
  out[0] = 0;
  FILE* f = fopen("/proc/self/cmdline", "rb");
  if (f == nullptr) return;
  char args[8192];
  size_t n = fread(args, 1, sizeof(args) - 1, f);
  fclose(f);
  args[n] = 0;
  // Arguments are separated by NUL bytes. Empty arguments and arguments with spaces are quoted,
  // and at most 8191 bytes are read.
  for (size_t i = 0; i < n; i += strlen(args + i) + 1) {
    const char* arg = args + i;
    bool quote = strchr(arg, ' ') != nullptr || arg[0] == 0;
    if (i > 0) AppendText(out, outSize, " ");
    if (quote) AppendText(out, outSize, "\"");
    AppendText(out, outSize, arg);
    if (quote) AppendText(out, outSize, "\"");
  }
}

bool SetEnvironmentValue(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

bool GetEnvironmentValue(const char* name, char* out, size_t size) {
  const char* value = getenv(name);
  if (value == nullptr || size == 0 || strlen(value) >= size) return false;
  CopyText(out, size, value);
  return true;
}

void ClearEnvironmentValue(const char* name) { unsetenv(name); }

bool ModuleHasDialog(const char* /*name*/) { return false; }

uint32_t GetLastOsError() { return uint32_t(errno); }

void SetLastOsError(uint32_t error) { errno = int(error); }

void EndProcess(uint32_t code) {
  fflush(nullptr);
  // _exit skips atexit handlers and static destructors, so stdio buffers are flushed first.
  _exit(int(code));
}

}  // namespace qiz
