// Files on POSIX: descriptors, names as UTF-8 with "/" separators.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os_file.h"
#include "platform/posix/posix_times.h"

namespace qiz {

// The separator character used in native paths on POSIX.
const char NativeSeparator = '/';

// The wide name wins whenever it is non-empty. Otherwise the narrow name is copied only if it fits
// with its terminator, so a name of outSize - 1 bytes is accepted and one of outSize bytes fails.
// Both names null is a failure.
bool OsNativeName(const char* name, const WideChar* nameW, char* out, size_t outSize) {
  if (nameW != nullptr && nameW[0] != 0) {
    if (!WideToUtf8(nameW, out, outSize)) return false;
  } else if (name != nullptr) {
    if (strlen(name) >= outSize) return false;
    CopyText(out, outSize, name);
  } else {
    return false;
  }
  // Archive names and the logic use backslashes as separators; here they become real ones.
  for (char* p = out; *p != 0; p++) {
    if (*p == '\\') *p = '/';
  }
  // An empty result counts as failure, so no caller passes "" to open, unlink or mkdir.
  return out[0] != 0;
}

// The shared flag has no POSIX counterpart. The file opens read-only unless update is set, and
// O_CLOEXEC keeps the descriptor out of spawned programs.
FileHandle OsOpenFile(const char* name, const WideChar* nameW, bool /*shared*/, bool update) {
  char path[4 * MaxPathSize];
  if (!OsNativeName(name, nameW, path, sizeof(path))) return InvalidFileHandle;
  int fd = open(path, (update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return InvalidFileHandle;
  struct stat st;
  // A folder can be opened read-only on POSIX. It is closed and reported as a failure with errno
  // set to EISDIR, so callers never read from a folder.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return InvalidFileHandle;
  }
  return fd;
}

FileHandle OsCreateFile(const char* name, const WideChar* nameW) {
  char path[4 * MaxPathSize];
  if (!OsNativeName(name, nameW, path, sizeof(path))) return InvalidFileHandle;
  // An existing file is truncated to zero length. The mode 0666 is reduced by the process umask.
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? InvalidFileHandle : fd;
}

FileHandle OsCreateNewFile(const char* name, const WideChar* nameW) {
  char path[4 * MaxPathSize];
  if (!OsNativeName(name, nameW, path, sizeof(path))) return InvalidFileHandle;
  // O_EXCL fails if anything already exists under the name, and O_NOFOLLOW makes that include a
  // symbolic link, so an existing file is never reused.
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd < 0 ? InvalidFileHandle : fd;
}

bool OsCloseFile(FileHandle handle) { return close(int(handle)) == 0; }

bool OsDeleteFile(const char* name, const WideChar* nameW) {
  char path[4 * MaxPathSize];
  if (!OsNativeName(name, nameW, path, sizeof(path))) return false;
  return unlink(path) == 0;
}

int32_t OsReadFile(FileHandle handle, void* buffer, uint32_t size) {
  if (handle == InvalidFileHandle) return -1;
  for (;;) {
    // A short count is returned as is, and 0 means end of file. Only an interrupted read is
    // retried.
    ssize_t n = read(int(handle), buffer, size);
    if (n >= 0) return int32_t(n);
    if (errno != EINTR) return -1;
  }
}

bool OsWriteFile(FileHandle handle, const void* data, uint32_t size, uint32_t* written) {
  *written = 0;
  if (handle == InvalidFileHandle) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Partial writes continue from where they stopped, and an interrupted write is retried. A write
  // of zero bytes is a failure, so the loop cannot spin. On failure, *written holds the bytes
  // already written.
  while (*written < size) {
    ssize_t n = write(int(handle), p + *written, size - *written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    *written += uint32_t(n);
  }
  return true;
}

bool OsSetPosition(FileHandle handle, int64_t offset, int32_t method) {
  // Any method other than current or end seeks from the start.
  int whence = method == SeekFromCurrent ? SEEK_CUR : method == SeekFromEnd ? SEEK_END : SEEK_SET;
  return lseek(int(handle), off_t(offset), whence) != off_t(-1);
}

int64_t OsGetPosition(FileHandle handle) {
  off_t position = lseek(int(handle), 0, SEEK_CUR);
  return position == off_t(-1) ? -1 : int64_t(position);
}

bool OsTruncate(FileHandle handle) {
  // The file is cut at the current position, so callers seek first.
  off_t position = lseek(int(handle), 0, SEEK_CUR);
  return position != off_t(-1) && ftruncate(int(handle), position) == 0;
}


// The creation time has no POSIX counterpart and is left alone.
bool OsSetFileTimes(FileHandle handle, const uint64_t* /*created*/, const uint64_t* accessed,
                    const uint64_t* modified) {
  // With both times null there is nothing to change, and no call is made. If only one is given,
  // the other becomes UTIME_OMIT and stays as it is.
  if (accessed == nullptr && modified == nullptr) return true;
  timespec times[2] = {ToTimespec(accessed), ToTimespec(modified)};
  return futimens(int(handle), times) == 0;
}

bool OsIsCharOrPipe(FileHandle handle) {
  struct stat st;
  if (fstat(int(handle), &st) != 0) return false;
  // Sockets count as pipes here.
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

}  // namespace qiz
