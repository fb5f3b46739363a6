// The finishing actions on Windows: the shell, the registry and the shell-link object.
#include "platform/setup_services.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "platform/paths.h"
#include "platform/text.h"

namespace qiz {

namespace {

// Key under HKEY_CURRENT_USER that both LoadRememberedPath and StoreRememberedPath use; each
// remembered folder is one string value named by the caller.
const char* const SavedPathsKey = "Software\\Morvek SFX";

// SHELLEXECUTEINFOA mask: keep the process handle, connect network drives, wait for DDE, and
// (when quiet) no error user interface.
constexpr ULONG LaunchMask = 0x40 | 0x80 | 0x100;
// Added to LaunchMask only for a quiet start.
constexpr ULONG LaunchNoUi = 0x400;

}  // namespace

// Expands %NAME% references through a 4096-byte stack buffer; when expansion fails or needs more
// room, the text is copied as given rather than cut short.
void ExpandEnvironment(const char* text, char* out, size_t outSize) {
  if (outSize == 0) return;
  char expanded[4096];
  const DWORD needed = ExpandEnvironmentStringsA(text, expanded, sizeof expanded);
  // needed counts the terminating null, so a result of exactly 4096 still fits.
  if (needed == 0 || needed > sizeof expanded) {
    CopyText(out, outSize, text);
    return;
  }
  CopyText(out, outSize, expanded);
}

bool ReadInstallRoot(char* out, size_t size) {
  if (size == 0) return false;
  out[0] = 0;
  HKEY key;
  // The program-files folder is read from the machine's CurrentVersion key; out stays empty on
  // every failure path.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ,
                    &key) != ERROR_SUCCESS) {
    return false;
  }
  char value[1024];
  DWORD type = 0;
  // One byte less than the buffer, so a terminator can always be placed after data stored without
  // one.
  DWORD length = sizeof value - 1;
  const LONG result = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type,
                                       reinterpret_cast<BYTE*>(value), &length);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return false;
  // Registry string data may lack its null; writing one at the returned length ends it, e.g. 12
  // bytes returned puts the terminator at value[12].
  value[length < sizeof value ? length : sizeof value - 1] = 0;
  CopyText(out, size, value);
  return true;
}

void GetSpecialFolderPath(char* out, size_t size, int32_t folder) {
  if (size == 0) return;
  out[0] = 0;
  IMalloc* allocator = nullptr;
  // The shell allocator is needed to free the item list that SHGetSpecialFolderLocation hands
  // back.
  if (SHGetMalloc(&allocator) != S_OK || allocator == nullptr) return;
  LPITEMIDLIST items = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, folder, &items) == S_OK && items != nullptr) {
    char path[MAX_PATH * 4];
    path[0] = 0;
    if (SHGetPathFromIDListA(items, path)) CopyText(out, size, path);
    // The item list is freed through the same allocator, and the allocator is released on every
    // path that obtained it.
    allocator->Free(items);
  }
  allocator->Release();
}

bool LoadRememberedPath(const char* valueName, char* folder, size_t size) {
  HKEY key;
  // A missing key returns false and leaves folder untouched.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, SavedPathsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char value[1024];
  DWORD type = 0;
  DWORD length = sizeof value - 1;
  const LONG result =
      RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &length);
  RegCloseKey(key);
  // Only string values are accepted; any other type counts as not remembered.
  if (result != ERROR_SUCCESS || type != REG_SZ) return false;
  value[length < sizeof value ? length : sizeof value - 1] = 0;
  CopyText(folder, size, value);
  return true;
}

bool StoreRememberedPath(const char* valueName, const char* folder) {
  HKEY key;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, SavedPathsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return false;
  }
  const LONG result = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                                     static_cast<DWORD>(strlen(folder) + 1));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool CreateShortcutFile(const char* target, const char* linkName, const char* description,
                        const char* arguments, const char* iconFile) {
  // OLE is started for the shell-link COM object and stopped on each return path below; the result
  // of the start is not checked.
  OleInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                       reinterpret_cast<void**>(&link)) != S_OK ||
      link == nullptr) {
    OleUninitialize();
    return false;
  }
  link->SetPath(target);
  link->SetDescription(description != nullptr ? description : "");
  if (iconFile != nullptr) link->SetIconLocation(iconFile, 0);
  if (arguments != nullptr) link->SetArguments(arguments);
  // The working directory is the target's own folder; a bare file name leaves nothing after
  // CutFileNamePart, so none is set.
  char folder[MaxPathSize];
  CopyText(folder, sizeof folder, target);
  CutFileNamePart(folder);
  if (folder[0] != 0) link->SetWorkingDirectory(folder);

  bool saved = false;
  IPersistFile* file = nullptr;
  if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK && file != nullptr) {
    WCHAR wide[MAX_PATH + 1];
    // IPersistFile::Save takes a UTF-16 name; a name that fails to convert means nothing is saved
    // and the call returns false.
    if (MultiByteToWideChar(CP_ACP, 0, linkName, -1, wide, MAX_PATH) > 0) {
      saved = file->Save(wide, TRUE) == S_OK;
    }
    file->Release();
  }
  link->Release();
  OleUninitialize();
  return saved;
}

void NotifyFolderChanged(const char* folder) {
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

bool StartProgram(const char* file, const char* parameters, const char* verb, bool quiet,
                  ProgramHandle& program) {
  // Cleared first so a failed start leaves no handle for WaitForProgram or CloseProgram.
  program.value = 0;
  SHELLEXECUTEINFOA info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = LaunchMask | (quiet ? LaunchNoUi : 0);
  info.nShow = SW_SHOWNORMAL;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.lpVerb = verb;
  if (!ShellExecuteExA(&info)) return false;
  // The handle stays open until CloseProgram; it can be null when the shell started no new
  // process, and WaitForProgram then returns at once.
  program.value = reinterpret_cast<intptr_t>(info.hProcess);
  return true;
}

void WaitForProgram(ProgramHandle& program) {
  HANDLE process = reinterpret_cast<HANDLE>(program.value);
  if (process == nullptr) return;
  // Up to 2 seconds for the program to become ready for input, then the process is polled every
  // 100 ms.
  WaitForInputIdle(process, 2000);
  while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
    // Nothing is dispatched while the program runs: pending messages are taken and dropped.
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
  DWORD code = 0;
  // ended and exitCode are set only when the exit code could be read and is final; otherwise
  // program keeps its earlier values.
  if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) {
    program.ended = true;
    program.exitCode = code;
  }
}

void CloseProgram(ProgramHandle& program) {
  HANDLE process = reinterpret_cast<HANDLE>(program.value);
  if (process != nullptr) CloseHandle(process);
  // Zeroed so a second CloseProgram or a later WaitForProgram does nothing.
  program.value = 0;
}

void PauseMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

bool IsLink(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  // Any reparse point counts, whether a junction or a symbolic link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool RenamePath(const char* from, const char* to) { return MoveFileA(from, to) != 0; }

bool RemoveTree(const char* path) {
  // A null or empty path is refused rather than handed to the shell.
  if (path == nullptr || *path == 0) return false;
  const DWORD attributes = GetFileAttributesA(path);
  // A path that does not exist already counts as removed.
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A junction or link goes alone; what it points to is left alone.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryA(path) != 0
                                                        : DeleteFileA(path) != 0;
  }
  // SHFileOperationA takes a list ended by two nulls, hence the two extra bytes; paths of
  // MaxPathSize or longer are refused.
  char names[MaxPathSize + 2];
  const size_t length = strlen(path);
  if (length >= MaxPathSize) return false;
  memcpy(names, path, length);
  names[length] = 0;
  names[length + 1] = 0;
  SHFILEOPSTRUCTA operation;
  memset(&operation, 0, sizeof operation);
  operation.wFunc = FO_DELETE;
  operation.pFrom = names;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  // The operation's own result is ignored; success is judged by whether the path is gone
  // afterwards.
  SHFileOperationA(&operation);
  return GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
}

bool DeleteAtRestart(const char* path) {
  // A null destination with the delay flag schedules the path for deletion at the next restart.
  return MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

}  // namespace qiz
