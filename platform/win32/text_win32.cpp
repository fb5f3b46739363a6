// Text on Windows: the system's ANSI and OEM code pages and its locale compare.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/text.h"
#include "platform/win32/win32_names.h"

namespace qiz {

void BuildLeadByteTable(LeadByteTable& table) {
  for (int c = 0; c < 256; c++) table.lead[c] = IsDBCSLeadByte(BYTE(c)) ? 1 : 0;
  CPINFO info;
  table.dbcsMode = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
}

int32_t CompareNoCase(const char* a, const char* b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) - 2;
}

int32_t CompareNoCaseN(const char* a, const char* b, size_t n) {
  int la = int(strnlen(a, n)), lb = int(strnlen(b, n));
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, la, b, lb) - 2;
}

void OemToAnsi(const char* src, char* dest, size_t destSize) {
  if (destSize == 0) return;
  size_t length = strnlen(src, destSize - 1);
  OemToCharBuffA(src, dest, DWORD(length));
  dest[length] = 0;
}

void AnsiToOem(const char* src, char* dest, size_t destSize) {
  if (destSize == 0) return;
  size_t length = strnlen(src, destSize - 1);
  CharToOemBuffA(src, dest, DWORD(length));
  dest[length] = 0;
}

char OemUpper(char c) {
  char buffer[2] = {c, 0};
  OemToCharBuffA(buffer, buffer, 1);
  CharUpperBuffA(buffer, 1);
  CharToOemBuffA(buffer, buffer, 1);
  return buffer[0];
}

bool AnsiIsUtf8() { return GetACP() == CP_UTF8; }

bool WideToAnsi(const WideChar* src, char* dest, size_t destSize) {
  if (destSize == 0) return false;
  int n = WideCharToMultiByte(CP_ACP, 0, AsWin(src), -1, dest, int(destSize), nullptr, nullptr);
  if (n == 0) dest[destSize - 1] = 0;
  return n != 0;
}

bool AnsiToWide(const char* src, WideChar* dest, size_t destSize) {
  if (destSize == 0) return false;
  int n = MultiByteToWideChar(CP_ACP, 0, src, -1, AsWin(dest), int(destSize));
  if (n == 0) dest[destSize - 1] = 0;
  return n != 0;
}

// Through the system C runtime's formatter: the C++ headers switch snprintf to MinGW's own,
// which carries floating-point formatting (about 20 KB of the stub) that no text here uses. The
// conversions FormatText supports are the same in both. The system's formatter reports a text
// that does not fit with -1 or the full count and may leave it unterminated.
int32_t FormatTextV(char* out, size_t outSize, const char* format, va_list args) {
  if (outSize == 0) return 0;
  // Texts are limited to 1024 characters whatever the buffer, as in the rest of the system.
  size_t limit = outSize < 1025 ? outSize : 1025;
  int n = _vsnprintf(out, limit, format, args);
  if (n < 0 || size_t(n) >= limit) {
    out[limit - 1] = 0;
    return int32_t(strlen(out));
  }
  return n;
}

}  // namespace qiz
