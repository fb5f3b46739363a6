// Replacing renames on POSIX.
#include <cstdio>

#include "platform/os_file.h"

namespace qiz {

bool OsMoveOver(const char* from, const WideChar* fromW, const char* to, const WideChar* toW) {
  char source[4 * MaxPathSize], target[4 * MaxPathSize];
  if (!OsNativeName(from, fromW, source, sizeof(source)) || !OsNativeName(to, toW, target, sizeof(target)))
    return false;
  return rename(source, target) == 0;
}

}  // namespace qiz
