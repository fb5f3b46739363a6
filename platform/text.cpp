/*
 * Implements the byte-text, UTF-16 and UTF-8 helpers declared beside it. Byte-text copies bound
 * every write by the destination size and keep room for a terminator. Double-byte stepping reads
 * one process-wide lead-byte table, zero-initialized as a static, so until LoadLeadByteTable or
 * SetLeadByteTable runs every byte is a single character. UTF-8 decoding turns malformed, overlong
 * and surrogate sequences into U+FFFD and never steps past the terminator, which Utf8ToWide relies
 * on. The display escaper passes well-formed text through and writes everything else as \xHH.
 */
#include "platform/text.h"

#include <cstdio>
#include <cstring>

namespace qiz {

namespace {

// Code-page state of the process: one code page for all its runs.
LeadByteTable processLeadBytes;

}  // namespace

void LoadLeadByteTable() { BuildLeadByteTable(processLeadBytes); }

void SetLeadByteTable(const LeadByteTable& table) { processLeadBytes = table; }

bool IsLeadByte(uint8_t c) { return processLeadBytes.dbcsMode && processLeadBytes.lead[c] != 0; }

// Unlike CopyText, dest stays unterminated when src has n or more non-zero bytes: with n 3 and
// "abcd", dest gets "abc" and nothing more.
void BoundedCopy(char* dest, const char* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dest[i] = src[i];
    if (src[i] == 0) break;
  }
}

void CopyText(char* dest, size_t destSize, const char* src) {
  if (destSize == 0) return;
  size_t i = 0;
  // i + 1 < destSize keeps the last slot for the terminator: destSize 4 and "abcdef" give "abc".
  for (; i + 1 < destSize && src[i] != 0; i++) dest[i] = src[i];
  dest[i] = 0;
}

void AppendText(char* dest, size_t destSize, const char* src) {
  // strnlen is bounded by destSize, so a dest with no terminator inside its buffer makes the next
  // line return with nothing written.
  size_t len = strnlen(dest, destSize);
  if (len >= destSize) return;
  CopyText(dest + len, destSize - len, src);
}

const char* FindChar(const char* text, char c) {
  if (c == 0) return nullptr;
  return strchr(text, c);
}

const char* FindLastChar(const char* text, char c) {
  if (c == 0) return nullptr;
  return strrchr(text, c);
}

const char* FindAny(const char* text, const char* set) {
  const char* p = strpbrk(text, set);
  return p;
}

int32_t TextEqual(const char* a, const char* b) { return strcmp(a, b) == 0 ? 0 : -1; }

int32_t TextEqualN(const char* a, const char* b, size_t n) { return strncmp(a, b, n) == 0 ? 0 : -1; }

int32_t BlockEqual(const void* a, const void* b, size_t n) { return memcmp(a, b, n) == 0 ? 0 : -1; }

uint32_t ParseDecimal(const char* text) {
  uint64_t value = 0;
  // value is 64-bit and clamped on each step, so it never exceeds UINT32_MAX * 10 + 9 and cannot
  // wrap: "4294967296" gives UINT32_MAX.
  for (; *text >= '0' && *text <= '9'; text++) {
    value = value * 10 + uint32_t(*text - '0');
    if (value > UINT32_MAX) value = UINT32_MAX;
  }
  return uint32_t(value);
}

int32_t FormatText(char* out, size_t outSize, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = FormatTextV(out, outSize, format, args);
  va_end(args);
  return n;
}

const char* NextChar(const char* p) {
  if (*p == 0) return p;
  // A lead byte just before the terminator steps one byte only, so a cut-off double-byte character
  // never carries a walk past the end.
  if (IsLeadByte(uint8_t(*p)) && p[1] != 0) return p + 2;
  return p + 1;
}

char* NextChar(char* p) { return const_cast<char*>(NextChar(static_cast<const char*>(p))); }

const char* FindCharDbcs(const char* text, char c) {
  if (c == 0) return nullptr;
  // Stepping by NextChar lands only on character starts, so the second byte of a double-byte
  // character is never compared with c.
  for (const char* p = text; *p != 0; p = NextChar(p)) {
    if (*p == c) return p;
  }
  return nullptr;
}

const char* FindLastCharDbcs(const char* text, char c) {
  if (c == 0) return nullptr;
  const char* found = nullptr;
  for (const char* p = text; *p != 0; p = NextChar(p)) {
    if (*p == c) found = p;
  }
  return found;
}

int32_t CompareText(const char* a, const char* b, bool caseSensitive) {
  // Case-sensitive results are only 0 or -1 while the case-insensitive compares also give an
  // order, so callers can rely only on 0 meaning equal.
  return caseSensitive ? TextEqual(a, b) : CompareNoCase(a, b);
}

int32_t CompareTextN(const char* a, const char* b, size_t n, bool caseSensitive) {
  // n 0 compares the whole texts rather than an empty prefix, which would always be equal.
  if (n == 0) return CompareText(a, b, caseSensitive);
  return caseSensitive ? TextEqualN(a, b, n) : CompareNoCaseN(a, b, n);
}

const char* OemToAnsiStatic(const char* src) {
  static char buffer[MaxPathSize];
  OemToAnsi(src, buffer, sizeof(buffer));
  return buffer;
}

namespace {

// Appends code point cp as UTF-8; false when it does not fit (room for the terminator kept).
bool PutUtf8(char* dest, size_t destSize, size_t& pos, uint32_t cp) {
  char bytes[4];
  size_t n;
  if (cp < 0x80) {
    bytes[0] = char(cp);
    n = 1;
  } else if (cp < 0x800) {
    bytes[0] = char(0xC0 | (cp >> 6));
    bytes[1] = char(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    bytes[0] = char(0xE0 | (cp >> 12));
    bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = char(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    bytes[0] = char(0xF0 | (cp >> 18));
    bytes[1] = char(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = char(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = char(0x80 | (cp & 0x3F));
    n = 4;
  }
  // pos + n must stay below destSize so the terminator still fits: with destSize 4 and pos 1, a
  // 3-byte character (pos + n = 4) is refused.
  if (pos + n >= destSize) return false;
  memcpy(dest + pos, bytes, n);
  pos += n;
  return true;
}

}  // namespace

bool WideToUtf8(const WideChar* src, char* dest, size_t destSize) {
  if (destSize == 0) return false;
  size_t pos = 0;
  bool ok = true;
  for (size_t i = 0; src[i] != 0; i++) {
    uint32_t cp = src[i];
    // A high surrogate pairs only with a following low surrogate; the terminator is 0, outside the
    // low range, so no unit past it is read. D83D DE00 becomes 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    // On overflow dest keeps the whole characters that fit and is still terminated below, so a
    // false result still leaves usable text.
    if (!PutUtf8(dest, destSize, pos, cp)) {
      ok = false;
      break;
    }
  }
  dest[pos] = 0;
  return ok;
}

uint32_t DecodeUtf8(const char*& p) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(p);
  uint32_t c = s[0];
  if (c < 0x80) {
    p += 1;
    return c;
  }
  // Lead bytes C2..DF take one continuation byte, E0..EF two, F0..F4 three; C0, C1 and 80..BF get
  // -1. F5..FF land on 2 here and are refused by the next test.
  int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
  if (extra < 0 || c >= 0xF5) {
    p += 1;
    return 0xFFFD;
  }
  // 0x3F >> extra keeps the lead byte's payload bits: 0x1F for two-byte forms, 0x0F for three,
  // 0x07 for four.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; k++) {
    // A byte that is not 10xxxxxx, the terminator included, ends the sequence there: p moves past
    // only the bytes before it, so the bad byte is decoded on the next call.
    if ((s[k] & 0xC0) != 0x80) {
      p += k;
      return 0xFFFD;
    }
    cp = (cp << 6) | (s[k] & 0x3F);
  }
  p += extra + 1;
  // Overlong forms and surrogates are not characters.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0xFFFD;
  return cp;
}

namespace {

// Length of the well-formed UTF-8 character at s and its code point; 0 when the bytes there are
// not one (a stray continuation byte, an overlong form, a surrogate, a cut-off sequence).
size_t WellFormedUtf8(const uint8_t* s, uint32_t* codePoint) {
  const uint32_t c = s[0];
  // Same lead-byte ranges as DecodeUtf8, but any other lead byte, ASCII included, gives 0;
  // EscapeForDisplay calls it only for bytes of 0x80 and up.
  const size_t extra = c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 0;
  if (extra == 0) return 0;
  uint32_t cp = c & (0x3F >> extra);
  for (size_t k = 1; k <= extra; k++) {
    if ((s[k] & 0xC0) != 0x80) return 0;  // the terminator stops here too
    cp = (cp << 6) | (s[k] & 0x3F);
  }
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  *codePoint = cp;
  return extra + 1;
}

// C1 controls, which terminals take as escape sequences, and the bidirectional formatting
// characters, which reorder what follows them: a name holding U+202E can show "exe.txt" for
// "txt.exe".
bool IsHiddenControl(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

size_t EscapeForDisplay(const char* text, char* out, size_t outSize, bool utf8) {
  static const char hex[] = "0123456789ABCDEF";
  size_t pos = 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  while (*s != 0) {
    // How many input bytes go out as they are (0: the next byte is escaped).
    size_t plain = 1;
    // A backslash is escaped only before 'x', so "\x" in the input comes out as "\x5Cx" and cannot
    // pass for an escape, while folder separators stay as they are.
    if (*s < 0x20 || *s == 0x7F || (*s == '\\' && s[1] == 'x')) {
      plain = 0;
    } else if (utf8 && *s >= 0x80) {
      uint32_t cp = 0;
      plain = WellFormedUtf8(s, &cp);
      // For malformed bytes cp stays 0, which is no hidden control, and plain is already 0.
      if (IsHiddenControl(cp)) plain = 0;  // its bytes are escaped one by one
    }
    if (plain == 0) {
      // pos + 4 must stay below outSize to keep the terminator slot; output stops at the first
      // escape that would not fit instead of writing part of it.
      if (pos + 4 >= outSize) break;
      out[pos++] = '\\';
      out[pos++] = 'x';
      out[pos++] = hex[*s >> 4];
      out[pos++] = hex[*s & 15];
      s++;
      continue;
    }
    // A multi-byte character goes out whole or not at all, so a cut never splits a UTF-8 sequence.
    if (pos + plain >= outSize) break;
    for (size_t k = 0; k < plain; k++) out[pos++] = char(*s++);
  }
  // The checks above keep pos below outSize, so the terminator lands at pos; outSize 0 writes
  // nothing.
  if (outSize > 0) out[pos < outSize ? pos : outSize - 1] = 0;
  return pos;
}

size_t EscapeAnsiForDisplay(const char* text, char* out, size_t outSize) {
  return EscapeForDisplay(text, out, outSize, AnsiIsUtf8());
}

bool Utf8ToWide(const char* src, WideChar* dest, size_t destSize) {
  if (destSize == 0) return false;
  size_t pos = 0;
  bool ok = true;
  const char* p = src;
  while (*p != 0) {
    uint32_t cp = DecodeUtf8(p);
    // Code points from 0x10000 need a surrogate pair: 0x1F600 becomes D83D DE00.
    size_t need = cp >= 0x10000 ? 2 : 1;
    // Same room rule as PutUtf8: a pair is written only when both units and the terminator fit.
    if (pos + need >= destSize) {
      ok = false;
      break;
    }
    if (cp >= 0x10000) {
      dest[pos++] = WideChar(0xD800 + ((cp - 0x10000) >> 10));
      dest[pos++] = WideChar(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      dest[pos++] = WideChar(cp);
    }
  }
  dest[pos] = 0;
  return ok;
}

void BytesToWide(const uint8_t* src, WideChar* dest, size_t n) {
  for (size_t i = 0; i < n; i++) {
    // Little-endian pairs: bytes 41 00 give 0x0041. src must hold 2 * n bytes unless a zero
    // character comes first.
    dest[i] = WideChar(src[2 * i] | (src[2 * i + 1] << 8));
    if (dest[i] == 0) break;
  }
}

size_t WideToBytes(const WideChar* src, uint8_t* dest, size_t n) {
  size_t i = 0;
  for (; i < n; i++) {
    dest[2 * i] = uint8_t(src[i] & 0xFF);
    dest[2 * i + 1] = uint8_t(src[i] >> 8);
    // The i++ counts the terminator, so "ab" with n 5 returns 6 bytes; with n 2 it returns 4 and
    // no terminator is written.
    if (src[i] == 0) {
      i++;
      break;
    }
  }
  return 2 * i;
}

size_t WideLength(const WideChar* text) {
  size_t n = 0;
  while (text[n] != 0) n++;
  return n;
}

void CopyWide(WideChar* dest, size_t destSize, const WideChar* src) {
  if (destSize == 0) return;
  size_t i = 0;
  for (; i + 1 < destSize && src[i] != 0; i++) dest[i] = src[i];
  dest[i] = 0;
}

void BoundedCopyWide(WideChar* dest, const WideChar* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dest[i] = src[i];
    if (src[i] == 0) break;
  }
}

void AppendWide(WideChar* dest, size_t destSize, const WideChar* src) {
  size_t len = 0;
  while (len < destSize && dest[len] != 0) len++;
  if (len >= destSize) return;
  CopyWide(dest + len, destSize - len, src);
}

const WideChar* FindWideChar(const WideChar* text, WideChar c) {
  if (c == 0) return nullptr;
  for (; *text != 0; text++) {
    if (*text == c) return text;
  }
  return nullptr;
}

const WideChar* FindLastWideChar(const WideChar* text, WideChar c) {
  const WideChar* found = nullptr;
  if (c == 0) return nullptr;
  for (; *text != 0; text++) {
    if (*text == c) found = text;
  }
  return found;
}

const WideChar* FindAnyWide(const WideChar* text, const WideChar* set) {
  for (; *text != 0; text++) {
    if (FindWideChar(set, *text) != nullptr) return text;
  }
  return nullptr;
}

uint32_t ParseDecimalWide(const WideChar* text) {
  uint64_t value = 0;
  // Same 64-bit saturation as ParseDecimal, so a long digit run gives UINT32_MAX.
  for (; *text >= u'0' && *text <= u'9'; text++) {
    value = value * 10 + uint32_t(*text - u'0');
    if (value > UINT32_MAX) value = UINT32_MAX;
  }
  return uint32_t(value);
}

int32_t WideEqual(const WideChar* a, const WideChar* b) {
  size_t i = 0;
  // The loop runs while units match; reaching a shared 0 means equal, and any mismatch, including
  // one text ending first, gives -1.
  for (; a[i] == b[i]; i++) {
    if (a[i] == 0) return 0;
  }
  return -1;
}

const WideChar* WideOrEmpty(const WideChar* text) {
  // A static empty text, so the returned pointer stays valid after the call.
  static const WideChar empty[1] = {0};
  return text != nullptr ? text : empty;
}

}  // namespace qiz
