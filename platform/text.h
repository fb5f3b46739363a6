// Text helpers: ANSI byte text (double-byte aware where it matters), UTF-16 text, code pages.
//
// UTF-16 is `WideChar` (char16_t) on every platform, so archive names and wide buffers have the
// same layout on POSIX and Windows. On POSIX the "ANSI" code page is UTF-8 with no lead bytes and
// the OEM code page is CP437; on Windows both are the system's code pages.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// <windows.h> defines these two names as macros for its own functions; ours take their place.
#undef OemToAnsi
#undef AnsiToOem

namespace qiz {

using WideChar = char16_t;

// Fixed buffer sizes shared by every layer (in bytes or UTF-16 units, terminator included).
constexpr size_t MaxPathSize = 1024;
constexpr size_t MaxLineSize = 4096;
constexpr size_t MaxMessageSize = 256;
constexpr size_t MaxPasswordSize = 128;

// Lead bytes of double-byte characters in the ANSI code page.
struct LeadByteTable {
  uint8_t lead[256];
  bool dbcsMode;
};

// Fills `table` from the ANSI code page (all zero and dbcsMode false where ANSI is UTF-8).
void BuildLeadByteTable(LeadByteTable& table);
// The process's code page, which IsLeadByte reads: LoadLeadByteTable builds it from the ANSI
// code page (the program entry points call it once, before any text is split); SetLeadByteTable
// installs a given table. Until then no byte is a lead byte.
void LoadLeadByteTable();
void SetLeadByteTable(const LeadByteTable& table);
// True when `c` starts a two-byte character (only while the process's table has dbcsMode).
bool IsLeadByte(uint8_t c);

// --- ANSI text -----------------------------------------------------------------------------

// Copies at most n bytes and stops after copying the terminator; adds no terminator at n.
void BoundedCopy(char* dest, const char* src, size_t n);
// Copies as much of src as fits and always terminates (destSize > 0).
void CopyText(char* dest, size_t destSize, const char* src);
// Appends as much of src as fits and always terminates; dest must already be terminated.
void AppendText(char* dest, size_t destSize, const char* src);
// First / last occurrence of c; searching for 0 finds nothing. Null when absent.
const char* FindChar(const char* text, char c);
const char* FindLastChar(const char* text, char c);
// First position whose byte is in `set`, or null.
const char* FindAny(const char* text, const char* set);
// 0 when equal, -1 for any difference (no ordering).
int32_t TextEqual(const char* a, const char* b);
int32_t TextEqualN(const char* a, const char* b, size_t n);
int32_t BlockEqual(const void* a, const void* b, size_t n);
// Leading decimal digits (no sign, no blanks); 0 when there are none. Saturates at UINT32_MAX.
uint32_t ParseDecimal(const char* text);
// printf-style formatting bounded by outSize and by 1024 characters; returns the length written.
// Supports the usual %s %d %u %x %c %% conversions with flags, width and precision.
int32_t FormatText(char* out, size_t outSize, const char* format, ...);
int32_t FormatTextV(char* out, size_t outSize, const char* format, va_list args);

// Double-byte aware stepping: over two bytes at a lead byte, never past the terminator.
const char* NextChar(const char* p);
char* NextChar(char* p);
// Double-byte aware find of c (a trail byte is never taken for c). Null when absent.
const char* FindCharDbcs(const char* text, char c);
const char* FindLastCharDbcs(const char* text, char c);

// Case-insensitive compares: negative, 0 or positive like strcmp. On POSIX ASCII and Latin-1
// letters fold; on Windows the user locale decides.
int32_t CompareNoCase(const char* a, const char* b);
int32_t CompareNoCaseN(const char* a, const char* b, size_t n);
// Case-sensitive: TextEqual / TextEqualN; otherwise CompareNoCase / CompareNoCaseN. n == 0: whole.
int32_t CompareText(const char* a, const char* b, bool caseSensitive);
int32_t CompareTextN(const char* a, const char* b, size_t n, bool caseSensitive);

// --- code pages ----------------------------------------------------------------------------

// OEM <-> ANSI over whole texts, bounded by destSize and always terminated. src and dest may be
// the same buffer only when destSize is at least 3 times the source length plus 1.
void OemToAnsi(const char* src, char* dest, size_t destSize);
void AnsiToOem(const char* src, char* dest, size_t destSize);
// OemToAnsi into one static 1024-byte buffer; the next call overwrites it.
const char* OemToAnsiStatic(const char* src);
// Upper-case of one OEM character, through the ANSI code page.
char OemUpper(char c);

// UTF-16 <-> ANSI, terminator included. False when the text does not fit or cannot be converted;
// dest is then unspecified (but terminated when destSize > 0).
bool WideToAnsi(const WideChar* src, char* dest, size_t destSize);
bool AnsiToWide(const char* src, WideChar* dest, size_t destSize);
// UTF-16 <-> UTF-8 (portable); same result rules. Unpaired surrogates become U+FFFD.
bool WideToUtf8(const WideChar* src, char* dest, size_t destSize);
bool Utf8ToWide(const char* src, WideChar* dest, size_t destSize);
// Decodes one UTF-8 character at p (not the terminator) and advances p; malformed gives U+FFFD.
uint32_t DecodeUtf8(const char*& p);
// True where the ANSI code page is UTF-8 (always on POSIX).
bool AnsiIsUtf8();

// Display form of a text taken from an archive or the command line, for a terminal or a log:
// every control byte (below 0x20, 0x7F) becomes \xHH with two upper-case hex digits, and so does
// a backslash followed by 'x', so the form reads back unambiguously while folder separators stay
// as they are. With `utf8`, also every byte of a C1 control (U+0080..U+009F, which terminals take
// as escape sequences), of a bidirectional formatting character (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069, which reorder the text after them) and every byte that is not
// part of a well-formed UTF-8 character. The
// output is cut before an escape or character that would not fit and is always terminated
// (outSize > 0). Returns the length written.
size_t EscapeForDisplay(const char* text, char* out, size_t outSize, bool utf8);
// Growth of EscapeForDisplay: each input byte becomes at most this many output bytes.
constexpr size_t DisplayEscapeGrowth = 4;
// EscapeForDisplay in the ANSI code page's own terms (AnsiIsUtf8).
size_t EscapeAnsiForDisplay(const char* text, char* out, size_t outSize);

// Up to n wide characters from byte pairs (low byte first), stopping after a zero character.
void BytesToWide(const uint8_t* src, WideChar* dest, size_t n);
// Each wide character as two bytes, low byte first, up to and including the terminator, at
// most n characters. Returns the number of bytes written.
size_t WideToBytes(const WideChar* src, uint8_t* dest, size_t n);

// --- UTF-16 text ---------------------------------------------------------------------------

size_t WideLength(const WideChar* text);
void CopyWide(WideChar* dest, size_t destSize, const WideChar* src);
void BoundedCopyWide(WideChar* dest, const WideChar* src, size_t n);
void AppendWide(WideChar* dest, size_t destSize, const WideChar* src);
const WideChar* FindWideChar(const WideChar* text, WideChar c);
const WideChar* FindLastWideChar(const WideChar* text, WideChar c);
const WideChar* FindAnyWide(const WideChar* text, const WideChar* set);
uint32_t ParseDecimalWide(const WideChar* text);
int32_t WideEqual(const WideChar* a, const WideChar* b);
// An empty wide text for a null pointer.
const WideChar* WideOrEmpty(const WideChar* text);

}  // namespace qiz
