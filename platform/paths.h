// Names, paths, folders and attributes. Every name that reaches the file system is a pair: an
// ANSI text and an optional UTF-16 text; the wide one is used when it is non-empty (on POSIX it
// is converted to UTF-8). On POSIX backslashes in names are taken as folder separators, so the
// logic can build paths with backslashes on both platforms.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/text.h"
#include "platform/times.h"

namespace qiz {

// Attribute bits (Windows values). On POSIX: AttrReadOnly maps to "no write permission",
// AttrFolder to the file type; the other bits are accepted and ignored.
enum : uint32_t {
  AttrReadOnly = 0x01,
  AttrHidden = 0x02,
  AttrSystem = 0x04,
  AttrFolder = 0x10,
  AttrArchive = 0x20,
  AttrNormal = 0x80,
};
constexpr uint32_t InvalidAttributes = 0xFFFFFFFFu;

// Results of MakeFolder.
enum : int32_t {
  FolderCreated = 0,
  FolderFailed = 1,  // exists already, access denied, bad name ...
  FolderNoParent = 2,  // the parent folder is missing
};

// --- name splitting ----------------------------------------------------------------------

bool IsSeparator(uint32_t c);  // backslash or slash
bool IsDriveColon(uint32_t c);
// Just behind the last separator; without one, behind a leading "X:"; else the whole text.
const char* FileNamePart(const char* path);
char* FileNamePart(char* path);
const WideChar* FileNamePart(const WideChar* path);
WideChar* FileNamePart(WideChar* path);
// Start of the last character (the text itself when empty).
const char* LastCharOf(const char* text);
// The text before FileNamePart, separator included, bounded by outSize.
void CopyFolderPart(const char* path, char* out, size_t outSize);
// Cuts the path in place before its name part (see the rules for roots and drive names).
void CutFileNamePart(char* path);
void CutFileNamePart(WideChar* path);
// Last dot within the name part, or null.
const char* ExtensionOf(const char* name);
const WideChar* ExtensionOf(const WideChar* name);
// ExtensionOf finds a dot and the rest equals ext case-insensitively.
bool HasExtension(const char* name, const char* ext);
// "*" or "?" in nameW when non-empty, else in name.
bool HasWildcards(const char* name, const WideChar* nameW);
// A letter (through the OEM upper case) followed by a colon.
bool HasDriveLetter(const char* path);
// "X:\" for a drive path, "\\server\share\" for a UNC path, else empty.
void PathRootOf(const char* path, char* root, size_t rootSize);
// Absolute form of name; name unchanged on failure.
void FullPathOf(const char* name, char* out, size_t outSize);
// The wide path of a file to which a stream name (":name") is appended: nameW when non-empty,
// else name converted. A one-letter name becomes ".\x", since "x:name" would name a drive.
// False when the name cannot be converted; `pathSize` is at least 4 units.
bool StreamBasePath(const char* name, const WideChar* nameW, WideChar* path, size_t pathSize);
// Slashes to backslashes into dest; dest empty when src does not fit.
void ToBackslashes(const char* src, char* dest, size_t destSize);
void ToBackslashes(char* text);
// The system's own folder separator: a backslash on Windows, a slash on POSIX.
char SystemSeparator();
// Appends `separator` unless the path ends with a separator already; an empty path gets one.
// Nothing is appended when there is no room.
void AppendSeparator(char* path, size_t size, char separator);
// In place: backslashes, the separator of names written for Windows (installer scripts),
// become `separator`. Nothing changes when `separator` is a backslash.
void BackslashesTo(char* text, char separator);

// --- entry name cleaning -----------------------------------------------------------------

// The part of an archive name that may be appended to the destination folder: without climbing
// ("..\"), drive, server/share and leading separator or dot prefixes. With `out` (MaxPathSize)
// the result is also copied there. The ANSI form turns a lone ".." into ""; the wide keeps it.
const char* StripUnsafePrefix(const char* name, char* out);
const WideChar* StripUnsafePrefix(const WideChar* name, WideChar* out);
// False for an empty name, a colon at index 2 or later, a control character, or ? * < > | ".
bool IsValidFileName(const char* name);
// In place: ? and * (and, strict, < > | " and control characters) and every colon from index 2
// on become "_".
void ReplaceBadChars(char* name, bool strict);
void ReplaceBadChars(WideChar* name, bool strict);
// The number behind the last ";" (from nameW when the ANSI one gives 0); with cut, the ";" is
// replaced by the terminator where found. nameW may be null.
uint32_t SplitVersionSuffix(char* name, WideChar* nameW, bool cut);

// --- folders and attributes --------------------------------------------------------------

// Creates one folder and sets its attributes. FolderCreated, FolderNoParent or FolderFailed.
int32_t MakeFolder(const char* name, const WideChar* nameW, uint32_t attributes);
// Creates every folder of a path (split at backslashes, and at slashes where they are the
// system's separator); with skipLastName the last component is taken as a file name.
void MakeFolderPath(const char* path, const WideChar* pathW, bool skipLastName);
bool PathExists(const char* name, const WideChar* nameW);
// InvalidAttributes when the name does not exist.
uint32_t GetPathAttributes(const char* name, const WideChar* nameW);
bool IsFolderAttr(uint32_t attributes);
bool SetPathAttributes(const char* name, const WideChar* nameW, uint32_t attributes);
bool ClearPathAttributes(const char* name, const WideChar* nameW);
bool RemoveFile(const char* name, const WideChar* nameW);
// Removes a folder only when it is empty; false otherwise.
bool RemoveEmptyFolder(const char* name, const WideChar* nameW);
// Moves the file `from` to the name `to` in the same folder in one step. Whatever stood at `to`
// (a file, a link) is replaced as a directory entry: never written through, never followed. On
// failure `to` is left as it was. A read-only file at `to` is replaced too.
bool ReplaceWithFile(const char* from, const WideChar* fromW, const char* to, const WideChar* toW);
// Gives the file at `existing` a different 8.3 short name when `name` (in the same folder) is
// only that file's short name: the file moves to a free temporary name ("rtmp0", "rtmp123", ...),
// a placeholder holds `name` while it moves back, so the system picks another short name, and the
// placeholder is removed. True when the file is back under its own name and `name` is free. On
// a failed move back the placeholder is removed and the move retried. Systems without short
// names: false.
bool ReleaseShortName(const char* name, const char* existing);
// Sets the given times (null or year 0: unchanged) on a folder, working around read-only.
void SetFolderTimes(const char* name, const WideChar* nameW, const TimeStamp* modified,
                    const TimeStamp* created, const TimeStamp* accessed);
// Current and temporary folders (the temporary one ends with a separator).
bool GetCurrentFolder(char* out, size_t outSize);
bool SetCurrentFolder(const char* name, const WideChar* nameW);
bool GetTempFolder(char* out, size_t outSize);

// --- directory search --------------------------------------------------------------------

struct FoundFile {
  char name[MaxPathSize];  // folder part of the mask + found name
  WideChar nameW[MaxPathSize];  // empty when the found name is plain ASCII 32..127
  uint64_t size;
  uint32_t attributes;
  uint32_t dosTime;  // of `modified`
  bool isFolder;
  TimeStamp modified, created, accessed;
  char shortName[14];  // 8.3 alternate name; empty where the system has none
  uint64_t creationTime, accessTime, writeTime;  // raw UTC file times
  bool searchFailed;  // the last step failed for another reason than "nothing more"
};

// Search over one mask ("folder\*.txt"); "." and ".." are skipped. Wildcards are * and ?.
class FileSearch {
 public:
  FileSearch();
  ~FileSearch();
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;
  // Sets the mask; fills maskW from it when maskW is still empty. Restarts the search.
  void SetMask(const char* newMask);
  void SetMaskW(const WideChar* newMaskW);
  // One step: true with `found` filled, false at the end or on failure (see searchFailed).
  bool Next(FoundFile& found);

  char mask[MaxPathSize];
  WideChar maskW[MaxPathSize];
  bool firstCall;
  void* handle;  // backend search state, null when none
};

// Looks up one name (no wildcards allowed): true with `found` filled when it exists.
bool FindOne(const char* name, const WideChar* nameW, FoundFile& found);

}  // namespace qiz
