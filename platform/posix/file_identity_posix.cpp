// File identity on POSIX: device and inode numbers of the open descriptor.
#include <sys/stat.h>

#include "platform/file_identity.h"

namespace qiz {

bool GetFileIdentity(FileHandle handle, FileIdentity* identity) {
  struct stat st;
  if (handle == InvalidFileHandle || fstat(int(handle), &st) != 0) return false;
  identity->device = uint64_t(st.st_dev);
  identity->index = uint64_t(st.st_ino);
  return true;
}

}  // namespace qiz
