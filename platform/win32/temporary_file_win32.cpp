// Exclusive creation and replacing renames on Windows.
#include <windows.h>

#include "platform/os_file.h"
#include "platform/win32/win32_names.h"

namespace qiz {

FileHandle OsCreateNewFile(const char* name, const WideChar* nameW) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  HANDLE h = UseWide(nameW)
                 ? CreateFileW(AsWin(nameW), access, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr)
                 : CreateFileA(NarrowOrEmpty(name), access, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? InvalidFileHandle : FileHandle(reinterpret_cast<intptr_t>(h));
}

bool OsMoveOver(const char* from, const WideChar* fromW, const char* to, const WideChar* toW) {
  // MOVEFILE_REPLACE_EXISTING replaces a file (not a folder); the names share a folder, so this
  // is a rename and never a copy.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (UseWide(fromW) || UseWide(toW)) {
    WideChar source[MaxPathSize], target[MaxPathSize];
    if (UseWide(fromW)) CopyWide(source, MaxPathSize, fromW);
    else if (!AnsiToWide(NarrowOrEmpty(from), source, MaxPathSize)) return false;
    if (UseWide(toW)) CopyWide(target, MaxPathSize, toW);
    else if (!AnsiToWide(NarrowOrEmpty(to), target, MaxPathSize)) return false;
    return MoveFileExW(AsWin(source), AsWin(target), flags) != 0;
  }
  return MoveFileExA(NarrowOrEmpty(from), NarrowOrEmpty(to), flags) != 0;
}

}  // namespace qiz
