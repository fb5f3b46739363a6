/*
 * Thin wrappers that map the platform's file calls onto Win32 handles. Each call that takes a name
 * uses the wide name when UseWide accepts it, else the ANSI name, with an absent one read as
 * empty. Handles cross the interface as FileHandle integers, and INVALID_HANDLE_VALUE becomes
 * InvalidFileHandle.
 */
#include <windows.h>

#include "platform/os_file.h"
#include "platform/win32/win32_names.h"

namespace qiz {

const char NativeSeparator = '\\';

// The ANSI name wins when present; otherwise the wide name is converted, and the result is false
// when that fails.
bool OsNativeName(const char* name, const WideChar* nameW, char* out, size_t outSize) {
  if (name != nullptr && name[0] != 0) {
    CopyText(out, outSize, name);
    return true;
  }
  return nameW != nullptr && WideToAnsi(nameW, out, outSize);
}

static FileHandle FromWin(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? InvalidFileHandle : FileHandle(reinterpret_cast<intptr_t>(h));
}

static HANDLE ToWin(FileHandle h) { return reinterpret_cast<HANDLE>(h); }

// Read access is always asked for, write access only for update. Others may read, and may also
// write when `shared`; the sequential-scan hint suits reading front to back.
FileHandle OsOpenFile(const char* name, const WideChar* nameW, bool shared, bool update) {
  DWORD access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (shared ? FILE_SHARE_WRITE : 0);
  HANDLE h = UseWide(nameW) ? CreateFileW(AsWin(nameW), access, share, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                            : CreateFileA(NarrowOrEmpty(name), access, share, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return FromWin(h);
}

// CREATE_ALWAYS empties an existing file or makes a new one; others may only read it meanwhile.
FileHandle OsCreateFile(const char* name, const WideChar* nameW) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  HANDLE h = UseWide(nameW)
                 ? CreateFileW(AsWin(nameW), access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr)
                 : CreateFileA(NarrowOrEmpty(name), access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  return FromWin(h);
}

FileHandle OsCreateNewFile(const char* name, const WideChar* nameW) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  // A new file (a temporary being written) may be removed while it is open: the console control
  // handler removes it from its own thread while this handle is still in use, and the file goes
  // when the process ends. Without the sharing the removal failed and the temporary stayed.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  HANDLE h = UseWide(nameW)
                 ? CreateFileW(AsWin(nameW), access, share, nullptr, CREATE_NEW, 0, nullptr)
                 : CreateFileA(NarrowOrEmpty(name), access, share, nullptr, CREATE_NEW, 0, nullptr);
  return FromWin(h);
}

bool OsCloseFile(FileHandle handle) { return CloseHandle(ToWin(handle)) != 0; }

bool OsDeleteFile(const char* name, const WideChar* nameW) {
  return (UseWide(nameW) ? DeleteFileW(AsWin(nameW)) : DeleteFileA(NarrowOrEmpty(name))) != 0;
}

// Returns the count read, 0 at end of file and -1 on failure.
int32_t OsReadFile(FileHandle handle, void* buffer, uint32_t size) {
  DWORD read = 0;
  if (!ReadFile(ToWin(handle), buffer, size, &read, nullptr)) return -1;
  return int32_t(read);
}

// `written` gets the count even on failure; the result is true only when all `size` bytes went
// out.
bool OsWriteFile(FileHandle handle, const void* data, uint32_t size, uint32_t* written) {
  DWORD done = 0;
  BOOL ok = WriteFile(ToWin(handle), data, size, &done, nullptr);
  *written = done;
  return ok && done == size;
}

// `method` is passed on as SetFilePointer's move method. All ones is a valid low half of a
// position, so failure is taken only when GetLastError also reports an error.
bool OsSetPosition(FileHandle handle, int64_t offset, int32_t method) {
  LONG high = LONG(offset >> 32);
  DWORD low = SetFilePointer(ToWin(handle), LONG(offset & 0xFFFFFFFF), &high, DWORD(method));
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

int64_t OsGetPosition(FileHandle handle) {
  LONG high = 0;
  // Moving by zero from the current position reads it; the high and low halves are joined as
  // unsigned values.
  DWORD low = SetFilePointer(ToWin(handle), 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  return int64_t(uint64_t(uint32_t(high)) << 32 | low);
}

// Cuts or extends the file at the current position.
bool OsTruncate(FileHandle handle) { return SetEndOfFile(ToWin(handle)) != 0; }

// A null time is passed on as null, which leaves that time unchanged.
bool OsSetFileTimes(FileHandle handle, const uint64_t* created, const uint64_t* accessed,
                    const uint64_t* modified) {
  FILETIME c, a, m;
  if (created != nullptr) c = ToFileTimeStruct(*created);
  if (accessed != nullptr) a = ToFileTimeStruct(*accessed);
  if (modified != nullptr) m = ToFileTimeStruct(*modified);
  return SetFileTime(ToWin(handle), created != nullptr ? &c : nullptr, accessed != nullptr ? &a : nullptr,
                     modified != nullptr ? &m : nullptr) != 0;
}

// True for character devices such as a console and for pipes.
bool OsIsCharOrPipe(FileHandle handle) {
  DWORD type = GetFileType(ToWin(handle));
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

}  // namespace qiz
