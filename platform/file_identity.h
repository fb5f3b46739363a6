// Which file an open handle refers to, whatever name it was opened under: used to notice that a
// volume set leads back to a file it has already read.
#pragma once
#include <cstdint>

#include "platform/disk_file.h"

namespace qiz {

struct FileIdentity {
  uint64_t device = 0;  // device number on POSIX, volume serial number on Windows
  uint64_t index = 0;   // inode number on POSIX, file index on Windows
};

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.index == b.index;
}

// The identity of the file open on `handle`; false when the system cannot tell.
bool GetFileIdentity(FileHandle handle, FileIdentity* identity);

}  // namespace qiz
