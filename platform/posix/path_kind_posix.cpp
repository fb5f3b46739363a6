// Path kinds on POSIX: lstat, so a symbolic link is reported as a link and never followed.
#include <sys/stat.h>

#include "platform/path_kind.h"

namespace qiz {

PathKind GetPathKind(const char* name, const WideChar* nameW) {
  char path[MaxPathSize * 3];
  if (nameW && nameW[0]) {
    if (!WideToUtf8(nameW, path, sizeof path)) return PathKind::Other;
  } else {
    CopyText(path, sizeof path, name ? name : "");
  }
  for (char* p = path; *p; p++)
    if (*p == '\\') *p = '/';
  struct stat st;
  if (lstat(path, &st) != 0) return PathKind::Missing;
  if (S_ISLNK(st.st_mode)) return PathKind::Link;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  return PathKind::Other;
}

bool IsDeviceName(const char*) { return false; }

}  // namespace qiz
