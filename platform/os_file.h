// The operating-system calls behind DiskFile and the path operations; one implementation per
// backend (platform/posix, platform/win32). Only platform/*.cpp include this.
#pragma once
#include <cstdint>

#include "platform/disk_file.h"
#include "platform/text.h"

namespace qiz {

// Names: the wide form is used when non-null and non-empty, else the narrow one.
FileHandle OsOpenFile(const char* name, const WideChar* nameW, bool shared, bool update);
FileHandle OsCreateFile(const char* name, const WideChar* nameW);
// Creates a file only where no file, folder or link of that name exists (never opens one).
FileHandle OsCreateNewFile(const char* name, const WideChar* nameW);
// Renames `from` to `to`, replacing a file or link there in one step.
bool OsMoveOver(const char* from, const WideChar* fromW, const char* to, const WideChar* toW);
bool OsCloseFile(FileHandle handle);
bool OsDeleteFile(const char* name, const WideChar* nameW);
// Bytes read (0 at the end) or -1.
int32_t OsReadFile(FileHandle handle, void* buffer, uint32_t size);
// True when the whole block was written; `written` tells how much was.
bool OsWriteFile(FileHandle handle, const void* data, uint32_t size, uint32_t* written);
// Moves the position; method as SeekFrom*; false on failure (e.g. a negative result).
bool OsSetPosition(FileHandle handle, int64_t offset, int32_t method);
// The position, -1 on failure.
int64_t OsGetPosition(FileHandle handle);
bool OsTruncate(FileHandle handle);
// File times as UTC 100-ns values since 1601; null leaves a time unchanged.
bool OsSetFileTimes(FileHandle handle, const uint64_t* created, const uint64_t* accessed,
                    const uint64_t* modified);
bool OsIsCharOrPipe(FileHandle handle);

// The system's own folder separator ('/' on POSIX, '\\' on Windows).
extern const char NativeSeparator;

// Native name of a name pair for the backend (POSIX: UTF-8 with "/" separators).
bool OsNativeName(const char* name, const WideChar* nameW, char* out, size_t outSize);

}  // namespace qiz
