#include "extract/created_outputs.h"

#include <cstring>

#include "platform/paths.h"

namespace qiz {

namespace {

bool IsSeparator(uint32_t c) { return c == '\\' || c == '/'; }

// Cuts the last component (and the separators before it) off `path`; false when none is left
// beyond `keep` characters.
template <typename Char>
bool CutLastComponent(Char* path, size_t length, size_t keep) {
  size_t end = length;
  while (end > keep && !IsSeparator(uint32_t(path[end - 1]))) end--;
  while (end > keep && IsSeparator(uint32_t(path[end - 1]))) end--;
  path[end] = 0;
  return end > keep;
}

size_t TextLength(const char* text) { return strlen(text); }
size_t TextLength(const WideChar* text) { return WideLength(text); }

}  // namespace

bool CreatedOutputs::room() {
  if (files_.itemCount + folders_.itemCount < MaxCreatedOutputs) return true;
  overflow_ = true;
  return false;
}

void CreatedOutputs::AddFile(const char* name, const WideChar* nameW) {
  if (room() && !files_.Append(name, nameW)) overflow_ = true;
}

void CreatedOutputs::AddMissingFolders(const char* path, const WideChar* pathW, size_t rootLength,
                                       bool lastIsFolder) {
  char folder[MaxPathSize];
  WideChar folderW[MaxPathSize];
  CopyText(folder, sizeof folder, path);
  const bool wide = pathW != nullptr && pathW[0] != 0;
  folderW[0] = 0;
  if (wide) CopyWide(folderW, MaxPathSize, pathW);
  // The destination's length in the wide form: the same folder converted.
  size_t rootW = 0;
  if (wide && rootLength > 0) {
    char narrowRoot[MaxPathSize];
    CopyText(narrowRoot, rootLength + 1, path);
    WideChar rootText[MaxPathSize];
    if (AnsiToWide(narrowRoot, rootText, MaxPathSize)) rootW = WideLength(rootText);
  }
  if (!lastIsFolder) {
    if (!CutLastComponent(folder, TextLength(folder), rootLength)) return;
    if (wide && !CutLastComponent(folderW, TextLength(folderW), rootW)) return;
  }
  // Upwards while the folder is missing: it and everything below it will be made by this run.
  while (!PathExists(folder, wide ? folderW : nullptr)) {
    if (!room() || !folders_.Append(folder, wide ? folderW : nullptr)) {
      overflow_ = true;
      return;
    }
    if (!CutLastComponent(folder, TextLength(folder), rootLength)) return;
    if (wide && !CutLastComponent(folderW, TextLength(folderW), rootW)) return;
  }
}

CreatedOutputs::Removal CreatedOutputs::RemoveAll() {
  Removal removal;
  removal.everything = !overflow_;
  const char* name;
  const WideChar* nameW;
  files_.RestartReading();
  while (files_.ReadNext(&name, &nameW)) {
    ClearPathAttributes(name, nameW);  // a read-only file from the archive
    if (RemoveFile(name, nameW)) {
      removal.files++;
    } else if (PathExists(name, nameW)) {
      removal.everything = false;
    }
  }
  // A folder goes once its folders below are gone: pass over the list until a pass removes
  // nothing more (at most as many passes as the record is deep).
  for (bool removedAny = true; removedAny;) {
    removedAny = false;
    folders_.RestartReading();
    while (folders_.ReadNext(&name, &nameW)) {
      if (!PathExists(name, nameW)) continue;
      ClearPathAttributes(name, nameW);
      if (RemoveEmptyFolder(name, nameW)) {
        removal.folders++;
        removedAny = true;
      }
    }
  }
  folders_.RestartReading();
  while (folders_.ReadNext(&name, &nameW)) {
    if (PathExists(name, nameW)) removal.everything = false;  // something not ours is inside
  }
  files_.Clear();
  folders_.Clear();
  overflow_ = false;
  return removal;
}

}  // namespace qiz
