// Helpers of the Win32 backend: WideChar texts are UTF-16 like wchar_t on Windows.
#pragma once
#include <windows.h>

#include "platform/process.h"
#include "platform/text.h"

namespace qiz {

static_assert(sizeof(wchar_t) == sizeof(WideChar), "UTF-16 wchar_t expected");

inline const wchar_t* AsWin(const WideChar* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* AsWin(WideChar* text) { return reinterpret_cast<wchar_t*>(text); }

// The wide call is used on NT when a non-empty wide name is given.
inline bool UseWide(const WideChar* nameW) { return IsWinNT() != 0 && nameW != nullptr && nameW[0] != 0; }

inline const char* NarrowOrEmpty(const char* name) { return name != nullptr ? name : ""; }

inline uint64_t FromFileTimeStruct(const FILETIME& ft) {
  return uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

inline FILETIME ToFileTimeStruct(uint64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(value);
  ft.dwHighDateTime = DWORD(value >> 32);
  return ft;
}

}  // namespace qiz
