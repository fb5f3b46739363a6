/*
 * Thin Win32 wrappers for process-level queries and actions: the NT check, the tick count, the
 * executable's path, the raw command line, environment variables, a dialog-resource lookup, the
 * last-error value and ending the process. IsWinNT keeps its answer in a function-local static, so
 * every later caller, HasNtfsServices included, shares one system query. The buffer-filling calls
 * return false and leave an empty string when there is no result or it would not fit.
 */
#include <windows.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/text.h"

namespace qiz {

int32_t IsWinNT() {
  static int32_t cached = -1;  // GetVersionExA is asked once
  if (cached < 0) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    BOOL ok = GetVersionExA(&info);
#pragma GCC diagnostic pop
    // On NT the major version is kept, otherwise 0; a failed query also gives 0 and is cached, so
    // it is never asked again.
    cached = ok && info.dwPlatformId == VER_PLATFORM_WIN32_NT ? int32_t(info.dwMajorVersion) : 0;
  }
  return cached;
}

bool HasNtfsServices() { return IsWinNT() != 0; }

uint32_t TickCount() { return GetTickCount(); }

bool GetModulePath(char* out, size_t outSize) {
  if (outSize == 0) return false;
  DWORD n = GetModuleFileNameA(nullptr, out, DWORD(outSize));
  // A path that does not fit is cut to the buffer and its length equals outSize (a 10-byte buffer
  // and a 20-character path give 10), so n >= outSize marks truncation.
  if (n == 0 || n >= outSize) {
    out[0] = 0;
    return false;
  }
  return true;
}

void GetRawCommandLine(char* out, size_t outSize) { CopyText(out, outSize, GetCommandLineA()); }

bool SetEnvironmentValue(const char* name, const char* value) { return SetEnvironmentVariableA(name, value) != 0; }

bool GetEnvironmentValue(const char* name, char* out, size_t size) {
  if (size == 0) return false;
  const DWORD length = GetEnvironmentVariableA(name, out, static_cast<DWORD>(size));
  // A value longer than the buffer gives its needed size and leaves the buffer undefined.
  if (length == 0 || length >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

void ClearEnvironmentValue(const char* name) { SetEnvironmentVariableA(name, nullptr); }

bool ModuleHasDialog(const char* name) {
  return FindResourceA(GetModuleHandleA(nullptr), name, MAKEINTRESOURCEA(5) /* RT_DIALOG */) != nullptr;
}

uint32_t GetLastOsError() { return GetLastError(); }

void SetLastOsError(uint32_t error) { SetLastError(error); }

void EndProcess(uint32_t code) {
  // Every open C output stream is written out first, because ExitProcess ends the process without
  // returning here.
  fflush(nullptr);
  ExitProcess(code);
}

}  // namespace qiz
