/*
 * Works on path text in two forms: ANSI, which may be multibyte and is walked with NextChar, and
 * UTF-16. Both '\\' and '/' count as separators. Shared templates handle the char and WideChar
 * versions alike. Archive entry names are cut down by StripUnsafePrefix and ReplaceBadChars before
 * they are appended to a destination. MakeFolderPath creates each folder prefix in turn through
 * MakeFolder. FileSearch only holds the mask state here.
 */
#include "platform/paths.h"

#include <cstring>

#include "platform/os_file.h"
#include "platform/process.h"

namespace qiz {

bool IsSeparator(uint32_t c) { return c == '\\' || c == '/'; }

bool IsDriveColon(uint32_t c) { return c == ':'; }

const char* FileNamePart(const char* path) {
  const char* name = nullptr;
  // Stepping with NextChar keeps a trail byte that happens to equal '\\' from being taken as a
  // separator. For example, "C:\dir\a.txt" gives "a.txt", and "C:a.txt" gives "a.txt" through the
  // drive check below.
  for (const char* p = path; *p != 0; p = NextChar(p)) {
    if (IsSeparator(uint8_t(*p))) name = p + 1;
  }
  if (name != nullptr) return name;
  // The lead-byte test stops a double-byte first character whose trail byte is ':' from being read
  // as a drive.
  if (path[0] != 0 && !IsLeadByte(uint8_t(path[0])) && IsDriveColon(uint8_t(path[1]))) return path + 2;
  return path;
}

char* FileNamePart(char* path) { return const_cast<char*>(FileNamePart(static_cast<const char*>(path))); }

const WideChar* FileNamePart(const WideChar* path) {
  const WideChar* name = nullptr;
  for (const WideChar* p = path; *p != 0; p++) {
    if (IsSeparator(*p)) name = p + 1;
  }
  if (name != nullptr) return name;
  if (path[0] != 0 && IsDriveColon(path[1])) return path + 2;
  return path;
}

WideChar* FileNamePart(WideChar* path) {
  return const_cast<WideChar*>(FileNamePart(static_cast<const WideChar*>(path)));
}

const char* LastCharOf(const char* text) {
  const char* last = text;
  for (const char* p = text; *p != 0; p = NextChar(p)) last = p;
  return last;
}

void CopyFolderPart(const char* path, char* out, size_t outSize) {
  if (outSize == 0) return;
  // FileNamePart points just past the separator, so the copied folder part keeps it; the copy is
  // truncated to fit outSize.
  size_t length = size_t(FileNamePart(path) - path);
  if (length >= outSize) length = outSize - 1;
  memcpy(out, path, length);
  out[length] = 0;
}

namespace {

template <class Char>
void CutAt(Char* path, Char* name) {
  // Worked cases: "a" gives "", "C:\a" gives "C:\", "C:a" gives "C:", "\a" gives "\", and "dir\a"
  // gives "dir".
  if (name == path) {
    path[0] = 0;  // no folder part
  } else if (IsDriveColon(path[1]) && name - path < 4) {
    *name = 0;  // "C:\" keeps its backslash, "C:" its colon
  } else if (name - path == 1) {
    *name = 0;  // a single leading backslash stays
  } else {
    name[-1] = 0;
  }
}

template <class Char>
const Char* StripPrefixes(const Char* name) {
  // Climbing: start behind the last "\..\" (either separator).
  const Char* start = name;
  // Only a ".." that lies between two separators counts here; for example "a\..\..\b" starts at
  // "b". A leading "..\" is removed by the run of dots and separators handled below.
  for (const Char* p = name; *p != 0; p++) {
    if (IsSeparator(p[0]) && p[1] == '.' && p[2] == '.' && p[3] != 0 && IsSeparator(p[3])) start = p + 4;
  }
  // Each pass drops a drive "X:", a "\\server\share\" prefix, and a leading run of dots and
  // separators up to its last separator. The passes repeat until one changes nothing. For example,
  // "..\C:\x" becomes "C:\x", then "\x", then "x". A dot run with no separator after it, such as
  // ".profile", is kept.
  for (;;) {
    const Char* p = start;
    if (p[0] != 0 && IsDriveColon(p[1])) p += 2;
    if (p[0] == '\\' && p[1] == '\\') {
      const Char* server = p + 2;
      while (*server != 0 && *server != '\\') server++;
      if (*server == '\\') {
        const Char* share = server + 1;
        while (*share != 0 && *share != '\\') share++;
        if (*share == '\\') p = share + 1;
      }
    }
    const Char* lastSeparator = nullptr;
    for (const Char* q = p; *q != 0 && (*q == '.' || IsSeparator(*q)); q++) {
      if (IsSeparator(*q)) lastSeparator = q;
    }
    if (lastSeparator != nullptr) p = lastSeparator + 1;
    if (p == start) return start;
    start = p;
  }
}

}  // namespace

void CutFileNamePart(char* path) { CutAt(path, FileNamePart(path)); }

void CutFileNamePart(WideChar* path) { CutAt(path, FileNamePart(path)); }

const char* ExtensionOf(const char* name) { return FindLastCharDbcs(FileNamePart(name), '.'); }

const WideChar* ExtensionOf(const WideChar* name) { return FindLastWideChar(FileNamePart(name), u'.'); }

bool HasExtension(const char* name, const char* ext) {
  const char* dot = ExtensionOf(name);
  return dot != nullptr && CompareNoCase(dot + 1, ext) == 0;
}

bool HasWildcards(const char* name, const WideChar* nameW) {
  if (nameW != nullptr && nameW[0] != 0) return FindAnyWide(nameW, u"*?") != nullptr;
  return name != nullptr && FindAny(name, "*?") != nullptr;
}

bool HasDriveLetter(const char* path) {
  char letter = OemUpper(path[0]);
  return letter >= 'A' && letter <= 'Z' && IsDriveColon(uint8_t(path[1]));
}

void PathRootOf(const char* path, char* root, size_t rootSize) {
  if (rootSize == 0) return;
  root[0] = 0;
  if (HasDriveLetter(path)) {
    FormatText(root, rootSize, "%c:\\", path[0]);
    return;
  }
  // For example, "\\srv\sh\dir" gives "\\srv\sh\", "\\srv\sh" gives the whole text, and "\\srv"
  // leaves the root empty.
  if (path[0] == '\\' && path[1] == '\\') {
    const char* server = FindCharDbcs(path + 2, '\\');
    if (server == nullptr) return;
    const char* share = FindCharDbcs(server + 1, '\\');
    size_t length = share != nullptr ? size_t(share + 1 - path) : strlen(path);
    // A root that does not fit is left empty rather than truncated.
    if (length >= rootSize) return;
    memcpy(root, path, length);
    root[length] = 0;
  }
}

bool StreamBasePath(const char* name, const WideChar* nameW, WideChar* path, size_t pathSize) {
  if (nameW != nullptr && nameW[0] != 0)
    CopyWide(path, pathSize, nameW);
  else if (!AnsiToWide(name, path, pathSize))
    return false;
  // The first character is saved before it is overwritten, so "x" becomes ".\x".
  if (WideLength(path) == 1) {
    const WideChar c = path[0];
    path[0] = u'.';
    path[1] = u'\\';
    path[2] = c;
    path[3] = 0;
  }
  return true;
}

void ToBackslashes(const char* src, char* dest, size_t destSize) {
  size_t length = strlen(src);
  // When the text does not fit, dest is made empty instead of holding a truncated path.
  if (length >= destSize) {
    if (destSize > 0) dest[0] = 0;
    return;
  }
  // The loop goes up to and including `length`, so the terminator is copied too.
  for (size_t i = 0; i <= length; i++) dest[i] = src[i] == '/' ? '\\' : src[i];
}

void ToBackslashes(char* text) {
  for (; *text != 0; text++) {
    if (*text == '/') *text = '\\';
  }
}

char SystemSeparator() { return NativeSeparator; }

void AppendSeparator(char* path, size_t size, char separator) {
  // An empty path skips the test and receives the separator; a path ending in either separator is
  // left as it is.
  if (path[0] != 0 && IsSeparator(uint8_t(*LastCharOf(path)))) return;
  const char text[2] = {separator, 0};
  AppendText(path, size, text);
}

void BackslashesTo(char* text, char separator) {
  if (separator == '\\') return;
  for (char* p = text; *p != 0; p = NextChar(p)) {
    if (*p == '\\') *p = separator;
  }
}

const char* StripUnsafePrefix(const char* name, char* out) {
  const char* result = StripPrefixes(name);
  // StripPrefixes keeps a ".." that has no separator after it, so a lone ".." is turned into ""
  // here.
  if (strcmp(result, "..") == 0) result += 2;
  if (out != nullptr) CopyText(out, MaxPathSize, result);
  return result;
}

const WideChar* StripUnsafePrefix(const WideChar* name, WideChar* out) {
  const WideChar* result = StripPrefixes(name);
  // A lone ".." would name the folder above the destination: it goes in the wide form too.
  if (result[0] == '.' && result[1] == '.' && result[2] == 0) result += 2;
  if (out != nullptr) CopyWide(out, MaxPathSize, result);
  return result;
}

namespace {

// Outside strict mode only the wildcards are replaced.
bool IsForbidden(uint32_t c, bool strict) {
  if (c == '?' || c == '*') return true;
  if (!strict) return false;
  return c < 32 || c == '<' || c == '>' || c == '|' || c == '"';
}

template <class Char>
void ReplaceChars(Char* name, bool strict) {
  for (size_t i = 0; name[i] != 0; i++) {
    // The mask makes a signed char compare as unsigned. For example, byte 0xE9, stored as -23,
    // becomes 233 and is not taken for a control character below 32.
    uint32_t c = uint32_t(name[i]) & (sizeof(Char) == 1 ? 0xFF : 0xFFFF);
    // A colon at index 0 or 1 stays, which keeps a drive prefix such as "C:". A later colon would
    // be read as a stream name, so it is replaced.
    if (IsForbidden(c, strict) || (i >= 2 && IsDriveColon(c))) name[i] = Char('_');
  }
}

}  // namespace

bool IsValidFileName(const char* name) {
  if (name[0] == 0) return false;
  for (size_t i = 0; name[i] != 0; i++) {
    uint8_t c = uint8_t(name[i]);
    if (IsForbidden(c, true) || (i >= 2 && IsDriveColon(c))) return false;
  }
  return true;
}

void ReplaceBadChars(char* name, bool strict) { ReplaceChars(name, strict); }

void ReplaceBadChars(WideChar* name, bool strict) { ReplaceChars(name, strict); }

uint32_t SplitVersionSuffix(char* name, WideChar* nameW, bool cut) {
  uint32_t version = 0;
  char* semicolon = const_cast<char*>(FindLastCharDbcs(name, ';'));
  if (semicolon != nullptr) {
    // For example, "a.txt;3" gives 3, and with cut the name becomes "a.txt". The wide number is
    // used only when the ANSI one gives 0.
    version = ParseDecimal(semicolon + 1);
    if (cut) *semicolon = 0;
  }
  if (nameW != nullptr) {
    WideChar* semicolonW = const_cast<WideChar*>(FindLastWideChar(nameW, u';'));
    if (semicolonW != nullptr) {
      if (version == 0) version = ParseDecimalWide(semicolonW + 1);
      if (cut) *semicolonW = 0;
    }
  }
  return version;
}

bool IsFolderAttr(uint32_t attributes) {
  return attributes != InvalidAttributes && (attributes & AttrFolder) != 0;
}

bool PathExists(const char* name, const WideChar* nameW) {
  return GetPathAttributes(name, nameW) != InvalidAttributes;
}

bool ClearPathAttributes(const char* name, const WideChar* nameW) { return SetPathAttributes(name, nameW, 0); }

void MakeFolderPath(const char* path, const WideChar* pathW, bool skipLastName) {
  // Splits at backslashes and at the system separator. For example, "a\b\c.txt" with skipLastName
  // creates "a" and then "a\b".
  auto splits = [](uint32_t c) { return c == '\\' || c == uint8_t(NativeSeparator); };
  if (pathW != nullptr && pathW[0] != 0) {
    WideChar prefixW[MaxPathSize];
    char prefix[MaxPathSize];
    size_t i = 0;
    for (; pathW[i] != 0 && i < MaxPathSize - 1; i++) {
      // A separator at index 0 is skipped, so that "\a" never asks for an empty folder. The
      // results of MakeFolder are not checked, so an existing folder does not stop the walk.
      if (!splits(pathW[i]) || i == 0) continue;
      memcpy(prefixW, pathW, i * sizeof(WideChar));
      prefixW[i] = 0;
      // When conversion fails the narrow form is left empty; the wide form is non-empty, so it is
      // the one used.
      if (!WideToAnsi(prefixW, prefix, sizeof(prefix))) prefix[0] = 0;
      MakeFolder(prefix, prefixW, 0);
    }
    // The whole path is created last, unless skipLastName is set or the path ends with a
    // separator.
    if (!skipLastName && i > 0 && !IsSeparator(pathW[i - 1])) {
      if (!WideToAnsi(pathW, prefix, sizeof(prefix))) prefix[0] = 0;
      MakeFolder(prefix, pathW, 0);
    }
    return;
  }
  char prefix[MaxPathSize];
  const char* p = path;
  for (; *p != 0 && size_t(p - path) < MaxPathSize - 1; p = NextChar(p)) {
    if (!splits(uint8_t(*p)) || p == path) continue;
    size_t length = size_t(p - path);
    memcpy(prefix, path, length);
    prefix[length] = 0;
    MakeFolder(prefix, nullptr, 0);
  }
  if (!skipLastName && p != path && !IsSeparator(uint8_t(*LastCharOf(path)))) MakeFolder(path, nullptr, 0);
}

// The search itself is the backend's (FileSearch::Next and the destructor).
FileSearch::FileSearch() : firstCall(true), handle(nullptr) {
  // Both masks start empty, and firstCall marks that no search has begun yet.
  mask[0] = 0;
  maskW[0] = 0;
}

void FileSearch::SetMask(const char* newMask) {
  CopyText(mask, sizeof(mask), newMask);
  // A wide mask set earlier by SetMaskW is kept, so calling SetMaskW and then SetMask searches
  // with that wide mask. Otherwise the wide mask is derived from the ANSI one, or left empty when
  // conversion fails.
  if (maskW[0] == 0 && !AnsiToWide(mask, maskW, MaxPathSize)) maskW[0] = 0;
  firstCall = true;
}

void FileSearch::SetMaskW(const WideChar* newMaskW) {
  CopyWide(maskW, MaxPathSize, newMaskW);
  firstCall = true;
}

}  // namespace qiz
