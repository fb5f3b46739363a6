// Exclusive creation and replacing renames on POSIX.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/os_file.h"

namespace qiz {

FileHandle OsCreateNewFile(const char* name, const WideChar* nameW) {
  char path[4 * MaxPathSize];
  if (!OsNativeName(name, nameW, path, sizeof(path))) return InvalidFileHandle;
  // O_EXCL also refuses a link at the name, dangling or not.
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? InvalidFileHandle : fd;
}

bool OsMoveOver(const char* from, const WideChar* fromW, const char* to, const WideChar* toW) {
  char source[4 * MaxPathSize], target[4 * MaxPathSize];
  if (!OsNativeName(from, fromW, source, sizeof(source)) || !OsNativeName(to, toW, target, sizeof(target)))
    return false;
  return rename(source, target) == 0;
}

}  // namespace qiz
