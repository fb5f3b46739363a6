// What tells one file or folder from every other on the system, whatever the name it is reached
// by (hard links, "." and "..", links followed): the volume and the file's number on it. Used to
// notice that a volume set leads back to a file it has already read, and that a folder walk
// meets a folder it is inside of or the archive it writes.
#pragma once
#include <cstdint>

#include "platform/disk_file.h"

namespace qiz {

struct FileIdentity {
  uint64_t device = 0;  // device number on POSIX, volume serial number on Windows
  uint64_t index = 0;   // inode number on POSIX, file index on Windows
  bool operator==(const FileIdentity& other) const { return device == other.device && index == other.index; }
};

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.index == b.index;
}

// The identity of the file open on `handle`; false when the system cannot tell.
bool GetFileIdentity(FileHandle handle, FileIdentity* identity);

// The identity of the file or folder `name` leads to (links followed; wide form used when
// non-empty). False when it cannot be found or asked.
bool GetPathIdentity(const char* name, const WideChar* nameW, FileIdentity* identity);

}  // namespace qiz
