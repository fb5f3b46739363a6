// Text on POSIX: the "ANSI" code page is UTF-8 (no lead bytes), the OEM code page is CP437.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/text.h"

namespace qiz {

namespace {

// Unicode code points of the CP437 bytes 0x80..0xFF; bytes below 0x80 are ASCII.
const uint16_t cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

uint32_t OemToCodePoint(uint8_t c) { return c < 0x80 ? c : cp437High[c - 0x80]; }

// The CP437 byte of a code point, or '?' when it has none.
uint8_t CodePointToOem(uint32_t cp) {
  if (cp < 0x80) return uint8_t(cp);
  for (int i = 0; i < 128; i++) {
    if (cp437High[i] == cp) return uint8_t(0x80 + i);
  }
  return '?';
}

// Case folding of ASCII and Latin-1 letters (and the two Latin-1 letters whose other case lies
// outside Latin-1 are left alone).
uint32_t FoldCase(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
  return cp;
}

uint32_t UpperCase(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  return cp;
}

// Compares the folded code points of a and b, reading at most n bytes of each (n 0: all).
int32_t CompareFolded(const char* a, const char* b, size_t n) {
  const char* endA = n != 0 ? a + strnlen(a, n) : a + strlen(a);
  const char* endB = n != 0 ? b + strnlen(b, n) : b + strlen(b);
  while (a < endA && b < endB) {
    uint32_t ca = FoldCase(DecodeUtf8(a));
    uint32_t cb = FoldCase(DecodeUtf8(b));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a < endA) return 1;
  if (b < endB) return -1;
  return 0;
}

}  // namespace

void BuildLeadByteTable(LeadByteTable& table) {
  memset(table.lead, 0, sizeof(table.lead));
  table.dbcsMode = false;
}

int32_t CompareNoCase(const char* a, const char* b) { return CompareFolded(a, b, 0); }

int32_t CompareNoCaseN(const char* a, const char* b, size_t n) {
  if (n == 0) return 0;
  return CompareFolded(a, b, n);
}

void OemToAnsi(const char* src, char* dest, size_t destSize) {
  if (destSize == 0) return;
  // Converted into a scratch buffer first so that src and dest may overlap.
  char out[4 * MaxPathSize];
  size_t limit = destSize < sizeof(out) ? destSize : sizeof(out);
  size_t pos = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(src); *p != 0; p++) {
    WideChar w[2] = {WideChar(OemToCodePoint(*p)), 0};
    char bytes[8];
    WideToUtf8(w, bytes, sizeof(bytes));
    size_t n = strlen(bytes);
    if (pos + n >= limit) break;
    memcpy(out + pos, bytes, n);
    pos += n;
  }
  out[pos] = 0;
  memcpy(dest, out, pos + 1);
}

void AnsiToOem(const char* src, char* dest, size_t destSize) {
  if (destSize == 0) return;
  size_t pos = 0;
  const char* p = src;
  // The output is never longer than the input, so writing in place is safe.
  while (*p != 0 && pos + 1 < destSize) dest[pos++] = char(CodePointToOem(DecodeUtf8(p)));
  dest[pos] = 0;
}

char OemUpper(char c) {
  uint32_t cp = OemToCodePoint(uint8_t(c));
  uint32_t upper = UpperCase(cp);
  if (upper == cp) return c;
  uint8_t back = CodePointToOem(upper);
  return back == '?' ? c : char(back);
}

bool AnsiIsUtf8() { return true; }

bool WideToAnsi(const WideChar* src, char* dest, size_t destSize) { return WideToUtf8(src, dest, destSize); }

bool AnsiToWide(const char* src, WideChar* dest, size_t destSize) { return Utf8ToWide(src, dest, destSize); }

int32_t FormatTextV(char* out, size_t outSize, const char* format, va_list args) {
  if (outSize == 0) return 0;
  // Texts are limited to 1024 characters whatever the buffer, as in the rest of the system.
  size_t limit = outSize < 1025 ? outSize : 1025;
  int n = vsnprintf(out, limit, format, args);
  if (n < 0) {
    out[0] = 0;
    return 0;
  }
  if (size_t(n) >= limit) n = int(limit - 1);
  return n;
}

}  // namespace qiz
