// Folders, attributes and directory search on POSIX. Attributes: AttrReadOnly is "no write
// permission" (files only: a read-only folder would block extraction into it, and the folder
// read-only bit has no such meaning on Windows); AttrFolder comes from the file type.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/os_file.h"
#include "platform/paths.h"
#include "platform/posix/posix_times.h"

namespace qiz {

namespace {

// Size of native path buffers: four bytes for each of MaxPathSize characters.
constexpr size_t NativeSize = 4 * MaxPathSize;

// Folders get only AttrFolder. A file with no write bit for anyone is read-only, and an empty set
// becomes AttrNormal. Example: mode 0444 gives AttrReadOnly, and 0644 gives AttrNormal.
uint32_t AttributesOf(const struct stat& st) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= AttrFolder;
  else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= AttrReadOnly;
  return attributes == 0 ? AttrNormal : attributes;
}

void FillFound(FoundFile& found, const struct stat& st) {
  // Folders report size 0, whatever st_size holds.
  found.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  found.attributes = AttributesOf(st);
  found.isFolder = IsFolderAttr(found.attributes);
  found.writeTime = FromTimespec(st.st_mtim);
  found.accessTime = FromTimespec(st.st_atim);
  found.creationTime = FromTimespec(st.st_ctim);  // status change: the nearest POSIX has
  FromFileTime(found.modified, found.writeTime);
  FromFileTime(found.accessed, found.accessTime);
  FromFileTime(found.created, found.creationTime);
  found.dosTime = ToDosTime(found.modified);
  // There are never short names, so this is always emptied.
  found.shortName[0] = 0;
}

// nameW of a found name: empty when every byte is printable ASCII.
void SetWideName(FoundFile& found) {
  bool plain = true;
  for (const char* p = found.name; *p != 0; p++) {
    // Control bytes and bytes above 127 need the wide form. If the conversion fails, nameW is left
    // empty and only the UTF-8 name is kept.
    if (uint8_t(*p) < 32 || uint8_t(*p) > 127) plain = false;
  }
  if (plain || !Utf8ToWide(found.name, found.nameW, MaxPathSize)) found.nameW[0] = 0;
}

// Windows-style wildcard match: "*" any run, "?" one character; "*.*" matches every name.
bool MatchesMask(const char* pattern, const char* name) {
  // "*.*" also matches names without a dot, such as "README", which a literal match would reject.
  if (strcmp(pattern, "*.*") == 0) return true;
  // star is the last "*" seen and resume is the name position it has absorbed up to. On a
  // mismatch, the star takes one more character. Example: "a*c" against "abxc": after "a", the
  // star is set at "bxc". "c" fails against "b", then against "x", and matches the last "c".
  // Matching is byte by byte and case-sensitive, so "?" matches a single byte of a multi-byte
  // character.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != 0) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      pattern++;
      name++;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') pattern++;
  return *pattern == 0;
}

// Owned through FileSearch::handle and freed by the destructor or by the next first call. folder
// is put before each found name, and native is used for opendir and stat.
struct SearchState {
  DIR* dir;
  char folder[MaxPathSize];  // folder part of the mask, as given
  char native[NativeSize];  // native folder path with a trailing "/" (or empty)
  char pattern[MaxPathSize];
};

}  // namespace

int32_t MakeFolder(const char* name, const WideChar* nameW, uint32_t attributes) {
  char path[NativeSize];
  if (!OsNativeName(name, nameW, path, sizeof(path))) return FolderFailed;
  // A missing parent is reported apart from other failures. The mode 0777 is reduced by the umask.
  if (mkdir(path, 0777) != 0) return errno == ENOENT ? FolderNoParent : FolderFailed;
  // Attributes are applied after creation, and their result is ignored.
  SetPathAttributes(name, nameW, attributes);
  return FolderCreated;
}

uint32_t GetPathAttributes(const char* name, const WideChar* nameW) {
  char path[NativeSize];
  struct stat st;
  // stat follows links, so a link reports the attributes of its target.
  if (!OsNativeName(name, nameW, path, sizeof(path)) || stat(path, &st) != 0) return InvalidAttributes;
  return AttributesOf(st);
}

bool SetPathAttributes(const char* name, const WideChar* nameW, uint32_t attributes) {
  char path[NativeSize];
  struct stat st;
  if (!OsNativeName(name, nameW, path, sizeof(path)) || stat(path, &st) != 0) return false;
  // Only the permission, set-id and sticky bits are kept, for chmod.
  mode_t mode = st.st_mode & 07777;
  // Folders are left unchanged, which counts as success.
  if (S_ISDIR(st.st_mode)) return true;
  if ((attributes & AttrReadOnly) != 0) {
    // Read-only clears every write bit, while clearing it adds only the owner write bit. Example:
    // 0444 becomes 0644.
    mode &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
  } else {
    mode |= S_IWUSR;
  }
  // chmod is skipped when the mode would not change.
  return mode == (st.st_mode & 07777) || chmod(path, mode) == 0;
}

bool RemoveFile(const char* name, const WideChar* nameW) { return OsDeleteFile(name, nameW); }

bool RemoveEmptyFolder(const char* name, const WideChar* nameW) {
  char path[NativeSize];
  if (!OsNativeName(name, nameW, path, sizeof(path))) return false;
  return rmdir(path) == 0;
}

bool ReplaceWithFile(const char* from, const WideChar* fromW, const char* to, const WideChar* toW) {
  char fromPath[NativeSize];
  char toPath[NativeSize];
  if (!OsNativeName(from, fromW, fromPath, sizeof(fromPath)) || !OsNativeName(to, toW, toPath, sizeof(toPath)))
    return false;
  // rename replaces an existing target in one step, but it fails across file systems.
  return rename(fromPath, toPath) == 0;
}

// POSIX file systems have no short names.
bool ReleaseShortName(const char*, const char*) { return false; }

void SetFolderTimes(const char* name, const WideChar* nameW, const TimeStamp* modified,
                    const TimeStamp* created, const TimeStamp* accessed) {
  (void)created;  // POSIX keeps no settable creation time
  char path[NativeSize];
  if (!OsNativeName(name, nameW, path, sizeof(path))) return;
  uint64_t m = 0, a = 0;
  // A time with year 0 counts as absent.
  bool useM = modified != nullptr && modified->year != 0;
  bool useA = accessed != nullptr && accessed->year != 0;
  if (!useM && !useA) return;
  if (useM) m = ToFileTime(*modified);
  if (useA) a = ToFileTime(*accessed);
  // An absent time becomes UTIME_OMIT and keeps its current value.
  timespec times[2] = {ToTimespec(useA ? &a : nullptr), ToTimespec(useM ? &m : nullptr)};
  // Flags 0 make this follow links. The result is ignored.
  utimensat(AT_FDCWD, path, times, 0);
}

bool GetCurrentFolder(char* out, size_t outSize) {
  if (outSize == 0) return false;
  // getcwd fails when the buffer is too small, and out is then emptied.
  if (getcwd(out, outSize) == nullptr) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool SetCurrentFolder(const char* name, const WideChar* nameW) {
  char path[NativeSize];
  return OsNativeName(name, nameW, path, sizeof(path)) && chdir(path) == 0;
}

bool GetTempFolder(char* out, size_t outSize) {
  const char* dir = getenv("TMPDIR");
  if (dir == nullptr || dir[0] == 0) dir = "/tmp";
  CopyText(out, outSize, dir);
  // A separator is added unless the folder already ends with one.
  if (out[0] != 0 && !IsSeparator(uint8_t(out[strlen(out) - 1]))) AppendText(out, outSize, "/");
  // Success needs room for the folder, one added separator and the terminator, even when no
  // separator was added.
  return strlen(dir) + 1 < outSize;
}

void FullPathOf(const char* name, char* out, size_t outSize) {
  char result[MaxPathSize];
  // Absolute names are returned unchanged.
  if (name[0] == '/') {
    CopyText(out, outSize, name);
    return;
  }
  // Without a current folder, the name is given back as it is.
  if (!GetCurrentFolder(result, sizeof(result))) {
    CopyText(out, outSize, name);
    return;
  }
  // Example: current folder "/home/u" with name "a/b" gives "/home/u/a/b", and current folder "/"
  // gives "/a/b".
  if (strcmp(result, "/") != 0) AppendText(result, sizeof(result), "/");
  size_t length = strlen(result) + strlen(name);
  AppendText(result, sizeof(result), name);
  // If the joined path did not fit in result, the plain name is returned instead.
  CopyText(out, outSize, length < sizeof(result) ? result : name);
}

FileSearch::~FileSearch() {
  if (handle != nullptr) {
    SearchState* state = static_cast<SearchState*>(handle);
    if (state->dir != nullptr) closedir(state->dir);
    FreeMemory(state);
  }
}

bool FileSearch::Next(FoundFile& found) {
  found.searchFailed = false;
  // An empty mask ends the search at once, without flagging a failure.
  if (mask[0] == 0 && maskW[0] == 0) return false;
  // Any state left from an earlier search is released before a new folder is opened.
  if (firstCall) {
    if (handle != nullptr) {
      SearchState* old = static_cast<SearchState*>(handle);
      if (old->dir != nullptr) closedir(old->dir);
      FreeMemory(old);
      handle = nullptr;
    }
    char full[MaxPathSize];
    if (maskW[0] != 0) {
      if (!WideToUtf8(maskW, full, sizeof(full))) return false;
    } else {
      CopyText(full, sizeof(full), mask);
    }
    SearchState* state = static_cast<SearchState*>(AllocMemory(sizeof(SearchState)));
    if (state == nullptr) {
      found.searchFailed = true;  // out of memory: the folder could not be searched
      return false;
    }
    CopyFolderPart(full, state->folder, sizeof(state->folder));
    CopyText(state->pattern, sizeof(state->pattern), FileNamePart(full));
    state->native[0] = 0;
    const char* dirName = ".";
    if (state->folder[0] != 0) {
      // A folder part that cannot be converted ends the search without flagging a failure.
      if (!OsNativeName(state->folder, nullptr, state->native, sizeof(state->native))) {
        FreeMemory(state);
        return false;
      }
      dirName = state->native;
    }
    state->dir = opendir(dirName);
    handle = state;
    firstCall = false;
    if (state->dir == nullptr) {
      // A missing folder, or a path that is not a folder, just yields no matches. Other errors
      // flag searchFailed.
      found.searchFailed = errno != ENOENT && errno != ENOTDIR;
      return false;
    }
  }
  SearchState* state = static_cast<SearchState*>(handle);
  if (state == nullptr || state->dir == nullptr) return false;
  for (;;) {
    // readdir returns null both at the end and on error, so errno is cleared first to tell them
    // apart.
    errno = 0;
    dirent* entry = readdir(state->dir);
    if (entry == nullptr) {
      found.searchFailed = errno != 0;
      return false;
    }
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    if (!MatchesMask(state->pattern, entry->d_name)) continue;
    char path[NativeSize];
    CopyText(path, sizeof(path), state->native);
    AppendText(path, sizeof(path), entry->d_name);
    struct stat st;
    // stat describes a link's target. For a dangling link, lstat describes the link itself, and an
    // entry that neither call can read is skipped.
    if (stat(path, &st) != 0 && lstat(path, &st) != 0) continue;
    // The name keeps the folder as written in the mask, not its native form.
    CopyText(found.name, sizeof(found.name), state->folder);
    AppendText(found.name, sizeof(found.name), entry->d_name);
    SetWideName(found);
    FillFound(found, st);
    return true;
  }
}

bool FindOne(const char* name, const WideChar* nameW, FoundFile& found) {
  found.searchFailed = false;
  // Names with wildcards are not looked up here.
  if (HasWildcards(name, nameW)) return false;
  char path[NativeSize];
  struct stat st;
  if (!OsNativeName(name, nameW, path, sizeof(path)) || stat(path, &st) != 0) return false;
  // The name comes from the wide form when there is one, to match what OsNativeName used.
  if (nameW != nullptr && nameW[0] != 0) {
    if (!WideToUtf8(nameW, found.name, sizeof(found.name))) return false;
  } else {
    CopyText(found.name, sizeof(found.name), name);
  }
  SetWideName(found);
  FillFound(found, st);
  return true;
}

}  // namespace qiz
