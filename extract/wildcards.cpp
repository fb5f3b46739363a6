/*
 * Matches entry names against the extraction masks, ignoring case throughout. SelectEntry walks
 * the option's mask list in order and stops at the first mask that MatchMask accepts. MatchMask
 * first tries the mask as the whole name or as a leading folder, then checks folder parts and
 * passes the name parts to MatchWild. MatchWild walks mask and name one character at a time and
 * recurses at each '*' over every later starting point.
 */
#include "extract/wildcards.h"

#include "archive/header_reader.h"
#include "extract/extract_options.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qiz {

namespace {

// One character of each text, compared without regard to case.
bool SameChar(const char* a, const char* b) { return CompareNoCaseN(a, b, 1) == 0; }

size_t Length(const char* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

// Case-insensitive compare of the first n characters that stops at the end of the shorter text.
bool StartsWithNoCase(const char* text, const char* prefix, size_t n) {
  // A text shorter than n never matches, so "ab" does not start with the 3-character prefix "abc".
  size_t textLength = Length(text);
  if (textLength < n) return false;
  return CompareNoCaseN(text, prefix, n) == 0;
}

bool HasWild(const char* text) { return FindAny(text, "*?") != nullptr; }

}  // namespace

bool MatchWild(const char* mask, const char* name) {
  for (;;) {
    const char m = *mask;
    if (m == 0) return *name == 0;
    if (m == '?') {
      if (*name == 0) return false;
      mask++;
      name++;
      continue;
    }
    if (m == '*') {
      const char* rest = mask + 1;
      // A '*' that ends the mask takes whatever remains of the name.
      if (*rest == 0) return true;
      if (TextEqual(rest, ".*") == 0) return true;
      const char* nameDot = FindChar(name, '.');
      if (TextEqual(rest, ".") == 0) return nameDot == nullptr || nameDot[1] == 0;
      // Extension shortcut: the rest is a dot and plain text, and the name has exactly one dot
      // after its first. For example, "*.txt" against "a.TXT" compares "txt" with "TXT" and
      // matches.
      if (rest[0] == '.' && !HasWild(rest + 1) && nameDot != nullptr && FindChar(nameDot + 1, '.') == nullptr)
        return CompareNoCase(rest + 1, nameDot + 1) == 0;
      // A rest that begins with a dot cannot match before the name's first dot.
      const char* from = name;
      if (rest[0] == '.' && nameDot != nullptr) from = nameDot;
      for (; *from; from++)
        if (MatchWild(rest, from)) return true;
      return false;
    }
    if (*name != 0 && SameChar(mask, name)) {
      mask++;
      name++;
      continue;
    }
    // A mask dot left over at the end of the name is skipped, so "abc." matches "abc".
    if (m == '.' && *name == 0) return MatchWild(mask + 1, name);
    return false;
  }
}

bool MatchMask(const char* mask, const char* name) {
  const size_t maskLength = Length(mask);
  // The mask names the entry itself or a folder above it: "folder" matches "folder\prose.txt"
  // because the next character is a separator.
  if (StartsWithNoCase(name, mask, maskLength)) {
    char next = name[maskLength];
    if (next == 0 || next == '\\' || next == '/') return true;
  }
  char maskFolder[MaxPathSize], nameFolder[MaxPathSize];
  CopyFolderPart(mask, maskFolder, sizeof maskFolder);
  CopyFolderPart(name, nameFolder, sizeof nameFolder);
  if (CompareNoCase(mask, nameFolder) == 0) return true;
  // Wildcards in the folder part compare the whole texts, separators included.
  if (HasWild(maskFolder)) return MatchWild(mask, name);
  if (HasWild(mask)) {
    // With wildcards only in the name part, the entry's folder must begin with the mask's folder;
    // a mask without a folder accepts any folder.
    if (maskFolder[0] != 0 && !StartsWithNoCase(nameFolder, maskFolder, Length(maskFolder))) return false;
  } else if (CompareNoCase(maskFolder, nameFolder) != 0) {
    return false;
  }
  const char* namePart = FileNamePart(name);
  // Name parts starting with "__qiz_" in any case are rejected whatever the mask.
  if (StartsWithNoCase(namePart, "__qiz_", 6)) return false;
  return MatchWild(FileNamePart(mask), namePart);
}

uint32_t SelectEntry(const ExtractOptions& options, const EntryHead& entry, const char* name, bool* exact) {
  *exact = false;
  // Names of MaxPathSize characters or more are never selected; MatchMask copies folder parts into
  // buffers of that size.
  if (Length(name) >= MaxPathSize || WideLength(entry.entryWideName) >= MaxPathSize) return 0;
  // Reading advances the list's cursor, so the const list is cast for that purpose. RestartReading
  // makes every call begin at the first mask.
  NameList& masks = const_cast<NameList&>(options.masks);
  masks.RestartReading();
  const char* mask;
  const WideChar* maskW;
  for (uint32_t number = 1; masks.ReadNext(&mask, &maskW); number++) {
    if (MatchMask(mask, name)) {
      *exact = CompareNoCase(mask, name) == 0;
      return number;
    }
  }
  return 0;
}

}  // namespace qiz
