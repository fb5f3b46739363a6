/*
 * Windows side of the path calls: folders, attributes, removal, replacement by move, folder times,
 * the current and temporary folders, and a wildcard search. Most calls that take names choose
 * between the wide and ANSI system functions as UseWide decides for the wide name. The search
 * chooses by IsWinNT instead. FileSearch keeps its system handle between Next calls: the first
 * step opens it from the mask, later steps continue it, and the destructor closes it. FillFound
 * fills each entry with its size, attributes, short name and times, as 64-bit file times, as
 * TimeStamps and as a DOS time.
 */
#include <windows.h>

#include <cstring>

#include "platform/memory.h"
#include "platform/os_file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/win32/win32_names.h"

namespace qiz {

// Attributes are set only on a folder this call created. A missing parent gives FolderNoParent, so
// a caller can make the parents and try again; any other failure, an existing folder included,
// gives FolderFailed.
int32_t MakeFolder(const char* name, const WideChar* nameW, uint32_t attributes) {
  BOOL ok = UseWide(nameW) ? CreateDirectoryW(AsWin(nameW), nullptr) : CreateDirectoryA(NarrowOrEmpty(name), nullptr);
  if (ok) {
    SetPathAttributes(name, nameW, attributes);
    return FolderCreated;
  }
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FolderNoParent : FolderFailed;
}

// A failed query gives InvalidAttributes.
uint32_t GetPathAttributes(const char* name, const WideChar* nameW) {
  DWORD attributes = UseWide(nameW) ? GetFileAttributesW(AsWin(nameW)) : GetFileAttributesA(NarrowOrEmpty(name));
  return attributes == INVALID_FILE_ATTRIBUTES ? InvalidAttributes : uint32_t(attributes);
}

bool SetPathAttributes(const char* name, const WideChar* nameW, uint32_t attributes) {
  return (UseWide(nameW) ? SetFileAttributesW(AsWin(nameW), attributes)
                         : SetFileAttributesA(NarrowOrEmpty(name), attributes)) != 0;
}

bool RemoveFile(const char* name, const WideChar* nameW) { return OsDeleteFile(name, nameW); }

bool RemoveEmptyFolder(const char* name, const WideChar* nameW) {
  return (UseWide(nameW) ? RemoveDirectoryW(AsWin(nameW)) : RemoveDirectoryA(NarrowOrEmpty(name))) != 0;
}

// Moves `from` over `to`, replacing it, with write-through so the move is on disk when the call
// returns. Wide names are used only when both sides have one; otherwise both go as ANSI.
bool ReplaceWithFile(const char* from, const WideChar* fromW, const char* to, const WideChar* toW) {
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  const bool wide = UseWide(fromW) && UseWide(toW);
  auto move = [&]() {
    return (wide ? MoveFileExW(AsWin(fromW), AsWin(toW), flags)
                 : MoveFileExA(NarrowOrEmpty(from), NarrowOrEmpty(to), flags)) != 0;
  };
  if (move()) return true;
  // A read-only file is not replaced by the move: its attribute goes first (on the entry itself,
  // a link is not followed), and comes back when the move still fails.
  const DWORD attributes = wide ? GetFileAttributesW(AsWin(toW)) : GetFileAttributesA(NarrowOrEmpty(to));
  // Only a read-only plain file gets a second try. Folders, reparse points, files without the
  // attribute and names that cannot be queried fail at once.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return false;
  // Only the read-only bit is dropped; the other attributes stay, and all of them come back if the
  // second move fails.
  const DWORD cleared = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
  if (!(wide ? SetFileAttributesW(AsWin(toW), cleared) : SetFileAttributesA(NarrowOrEmpty(to), cleared))) return false;
  if (move()) return true;
  if (wide)
    SetFileAttributesW(AsWin(toW), attributes);
  else
    SetFileAttributesA(NarrowOrEmpty(to), attributes);
  return false;
}

// Moves `existing` aside and back so that it takes another short name and frees `name`; the result
// is true when `name` no longer exists afterwards.
bool ReleaseShortName(const char* name, const char* existing) {
  // A free temporary name in the folder of `name`.
  const size_t folder = size_t(FileNamePart(name) - name);
  // The folder part plus "rtmp", up to four digits and the terminator must fit, and 16 leaves room
  // for them.
  if (folder + 16 > MaxPathSize) return false;
  char temp[MaxPathSize];
  memcpy(temp, name, folder);
  bool unused = false;
  // Candidates run 0, 123, 246 and so on up to 9963, 82 names in all; the first that does not
  // exist is taken.
  for (int n = 0; n < 10000 && !unused; n += 123) {
    FormatText(temp + folder, MaxPathSize - folder, "rtmp%d", n);
    unused = !PathExists(temp, nullptr);
  }
  if (!unused || !MoveFileA(existing, temp)) return false;
  // With the file away, `name` is free; a placeholder keeps the system from handing the same
  // short name back when the file returns. CREATE_NEW: never replace whatever appeared there.
  HANDLE placeholder = INVALID_HANDLE_VALUE;
  if (!PathExists(name, nullptr))
    placeholder = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool back = MoveFileA(temp, existing) != 0;
  if (placeholder != INVALID_HANDLE_VALUE) {
    CloseHandle(placeholder);
    DeleteFileA(name);
  }
  // A failed move back is tried once more with the placeholder gone, so the file does not stay
  // under the temporary name; the caller then asks about the name as usual.
  if (!back) MoveFileA(temp, existing);
  // Systems whose short names follow from the long name alone give the same alias back.
  return back && !PathExists(name, nullptr);
}

void SetFolderTimes(const char* name, const WideChar* nameW, const TimeStamp* modified,
                    const TimeStamp* created, const TimeStamp* accessed) {
  // Only NT systems are handled; elsewhere nothing is changed. A stamp with year 0 leaves that
  // time unset.
  if (IsWinNT() == 0) return;
  bool useM = modified != nullptr && modified->year != 0;
  bool useC = created != nullptr && created->year != 0;
  bool useA = accessed != nullptr && accessed->year != 0;
  uint32_t attributes = GetPathAttributes(name, nameW);
  // A read-only folder has all its attributes cleared while it is opened for writing. It gets them
  // back afterwards, even when opening failed.
  bool cleared = attributes != InvalidAttributes && (attributes & AttrReadOnly) != 0;
  if (cleared) SetPathAttributes(name, nameW, 0);
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS, and SetFileTime needs write access.
  HANDLE h = UseWide(nameW) ? CreateFileW(AsWin(nameW), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                            : CreateFileA(NarrowOrEmpty(name), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    FILETIME m, c, a;
    if (useM) m = ToFileTimeStruct(ToFileTime(*modified));
    if (useC) c = ToFileTimeStruct(ToFileTime(*created));
    if (useA) a = ToFileTimeStruct(ToFileTime(*accessed));
    // SetFileTime takes creation, access and write in that order; a null leaves that time as it
    // is. Failure is not reported.
    SetFileTime(h, useC ? &c : nullptr, useA ? &a : nullptr, useM ? &m : nullptr);
    CloseHandle(h);
  }
  if (cleared) SetPathAttributes(name, nameW, attributes);
}

bool GetCurrentFolder(char* out, size_t outSize) {
  DWORD n = GetCurrentDirectoryA(DWORD(outSize), out);
  // When the buffer is too small, the call returns the size it needs, so a result of outSize or
  // more is a failure too; `out` is then emptied.
  if (n == 0 || n >= outSize) {
    if (outSize > 0) out[0] = 0;
    return false;
  }
  return true;
}

bool SetCurrentFolder(const char* name, const WideChar* nameW) {
  return (UseWide(nameW) ? SetCurrentDirectoryW(AsWin(nameW)) : SetCurrentDirectoryA(NarrowOrEmpty(name))) != 0;
}

bool GetTempFolder(char* out, size_t outSize) {
  DWORD n = GetTempPathA(DWORD(outSize), out);
  // As for the current folder, a result that does not fit counts as failure and leaves `out`
  // empty.
  if (n == 0 || n >= outSize) {
    if (outSize > 0) out[0] = 0;
    return false;
  }
  return true;
}

// Falls back to `name` unchanged when the full path cannot be made or does not fit MaxPathSize.
void FullPathOf(const char* name, char* out, size_t outSize) {
  char result[MaxPathSize];
  char* namePart = nullptr;
  DWORD n = GetFullPathNameA(name, sizeof(result), result, &namePart);
  CopyText(out, outSize, n == 0 || n >= sizeof(result) ? name : result);
}

namespace {

void FillFound(FoundFile& found, DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& creation,
               const FILETIME& access, const FILETIME& write, const char* shortName) {
  found.size = uint64_t(sizeHigh) << 32 | sizeLow;
  found.attributes = attributes;
  CopyText(found.shortName, sizeof(found.shortName), shortName);
  found.creationTime = FromFileTimeStruct(creation);
  found.accessTime = FromFileTimeStruct(access);
  found.writeTime = FromFileTimeStruct(write);
  // The DOS time comes from the modified TimeStamp, so it follows the write time.
  FromFileTime(found.modified, found.writeTime);
  FromFileTime(found.created, found.creationTime);
  FromFileTime(found.accessed, found.accessTime);
  found.dosTime = ToDosTime(found.modified);
  found.isFolder = IsFolderAttr(attributes);
}

// Printable ASCII only: codes 32 to 127 pass, and any control or higher byte makes it false.
bool PlainAscii(const char* text) {
  for (; *text != 0; text++) {
    if (uint8_t(*text) < 32 || uint8_t(*text) > 127) return false;
  }
  return true;
}

bool PlainAscii(const WideChar* text) {
  for (; *text != 0; text++) {
    if (*text < 32 || *text > 127) return false;
  }
  return true;
}

// One search step into `found`; false when the step failed (error in GetLastError).
bool SearchStep(FileSearch& search, FoundFile& found, bool wide) {
  // Later steps read the handle from `search`; the first step stores the one it opens.
  HANDLE h = static_cast<HANDLE>(search.handle);
  if (wide) {
    WIN32_FIND_DATAW data;
    if (search.firstCall) {
      WideChar maskW[MaxPathSize];
      // With no wide mask, the ANSI mask is converted for the wide search.
      if (search.maskW[0] != 0) CopyWide(maskW, MaxPathSize, search.maskW);
      else AnsiToWide(search.mask, maskW, MaxPathSize);
      h = FindFirstFileW(AsWin(maskW), &data);
      if (h == INVALID_HANDLE_VALUE) return false;
      search.handle = h;
    } else if (!FindNextFileW(h, &data)) {
      return false;
    }
    WideChar folderW[MaxPathSize];
    // The entry's wide name is the mask's folder part followed by the found name. The ANSI copy is
    // left empty when it cannot be converted.
    CopyWide(folderW, MaxPathSize, search.maskW);
    *FileNamePart(folderW) = 0;
    CopyWide(found.nameW, MaxPathSize, folderW);
    AppendWide(found.nameW, MaxPathSize, reinterpret_cast<const WideChar*>(data.cFileName));
    if (!WideToAnsi(found.nameW, found.name, MaxPathSize)) found.name[0] = 0;
    // Room for an 8.3 short name and its terminator.
    char shortName[14] = {};
    WideToAnsi(reinterpret_cast<const WideChar*>(data.cAlternateFileName), shortName, sizeof(shortName));
    FillFound(found, data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime,
              data.ftLastAccessTime, data.ftLastWriteTime, shortName);
    // A plain ASCII name keeps only its ANSI form; the wide name is cleared.
    if (PlainAscii(found.nameW)) found.nameW[0] = 0;
    return true;
  }
  WIN32_FIND_DATAA data;
  if (search.firstCall) {
    char mask[MaxPathSize];
    if (search.mask[0] != 0) CopyText(mask, sizeof(mask), search.mask);
    else WideToAnsi(search.maskW, mask, sizeof(mask));
    h = FindFirstFileA(mask, &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    search.handle = h;
  } else if (!FindNextFileA(h, &data)) {
    return false;
  }
  // The ANSI name is the mask's folder part plus the found name. A wide copy is kept only for
  // names beyond plain ASCII that convert.
  CopyFolderPart(search.mask, found.name, MaxPathSize);
  AppendText(found.name, MaxPathSize, data.cFileName);
  if (PlainAscii(found.name) || !AnsiToWide(found.name, found.nameW, MaxPathSize)) found.nameW[0] = 0;
  FillFound(found, data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime,
            data.ftLastAccessTime, data.ftLastWriteTime, data.cAlternateFileName);
  return true;
}

}  // namespace

FileSearch::~FileSearch() {
  if (handle != nullptr) FindClose(static_cast<HANDLE>(handle));
}

// Gives the next entry other than "." and "..". It returns false at the end or on error, and
// `found.searchFailed` tells the two apart.
bool FileSearch::Next(FoundFile& found) {
  found.searchFailed = false;
  if (mask[0] == 0 && maskW[0] == 0) return false;
  // A search set to start again while a handle is still open closes the earlier search, so the
  // mask is searched from the beginning.
  if (firstCall && handle != nullptr) {
    FindClose(static_cast<HANDLE>(handle));
    handle = nullptr;
  }
  // NT systems search with the wide functions, others with the ANSI ones.
  bool wide = IsWinNT() != 0;
  for (;;) {
    bool first = firstCall;
    if (!SearchStep(*this, found, wide)) {
      DWORD error = GetLastError();
      if (first) {
        // On the first step, no match or a missing folder is an empty result rather than a
        // failure; the wide search may also report ERROR_NO_MORE_FILES there.
        found.searchFailed = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
                             !(wide && error == ERROR_NO_MORE_FILES);
      } else {
        // Later steps end normally only with ERROR_NO_MORE_FILES.
        found.searchFailed = error != ERROR_NO_MORE_FILES;
      }
      return false;
    }
    // Cleared only after a successful step, so after a failed first step the next call opens the
    // search again.
    firstCall = false;
    const char* namePart = FileNamePart(found.name);
    if (strcmp(namePart, ".") != 0 && strcmp(namePart, "..") != 0) return true;
  }
}

// Looks up a single path. A name with wildcards gives false with searchFailed false. The ANSI mask
// is always set, and the wide mask only when a wide name is given.
bool FindOne(const char* name, const WideChar* nameW, FoundFile& found) {
  found.searchFailed = false;
  if (HasWildcards(name, nameW)) return false;
  FileSearch search;
  if (nameW != nullptr && nameW[0] != 0) search.SetMaskW(nameW);
  search.SetMask(NarrowOrEmpty(name));
  if (!search.Next(found)) return false;
  found.isFolder = IsFolderAttr(found.attributes);
  return true;
}

}  // namespace qiz
