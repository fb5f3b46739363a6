// Path kinds on POSIX: lstat, so a symbolic link is reported as a link and never followed.
#include <sys/stat.h>

#include "platform/path_kind.h"

namespace qiz {

namespace {

// The native form of a name pair: UTF-8 with "/" separators. False when it cannot be converted.
bool NativePath(const char* name, const WideChar* nameW, char (&path)[MaxPathSize * 3]) {
  if (nameW && nameW[0]) {
    if (!WideToUtf8(nameW, path, sizeof path)) return false;
  } else {
    CopyText(path, sizeof path, name ? name : "");
  }
  for (char* p = path; *p; p++)
    if (*p == '\\') *p = '/';
  return true;
}

}  // namespace

PathKind GetPathKind(const char* name, const WideChar* nameW) {
  char path[MaxPathSize * 3];
  if (!NativePath(name, nameW, path)) return PathKind::Other;
  struct stat st;
  if (lstat(path, &st) != 0) return PathKind::Missing;
  if (S_ISLNK(st.st_mode)) return PathKind::Link;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  return PathKind::Other;
}

bool GetPathIdentity(const char* name, const WideChar* nameW, FileIdentity* identity) {
  char path[MaxPathSize * 3];
  struct stat st;
  if (!NativePath(name, nameW, path) || stat(path, &st) != 0) return false;
  identity->device = uint64_t(st.st_dev);
  identity->index = uint64_t(st.st_ino);
  return true;
}

bool IsDeviceName(const char*) { return false; }

}  // namespace qiz
