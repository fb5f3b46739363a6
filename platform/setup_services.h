// The operating-system services behind the installer script and the finishing actions: the
// environment, the installation root, the temporary folder, remembered destination folders,
// special folders, shortcut files, starting and waiting for setup programs, and removing folder
// trees. The Win32 backend uses the shell, the registry and COM; the POSIX backend has stand-ins
// of its own (see platform/posix/setup_services.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

namespace qiz {

// --- Environment ---

// Expands %NAME% references into `out` (at most outSize - 1 characters). A name that is not
// defined, and a "%" without a partner, stay as written.
void ExpandEnvironment(const char* text, char* out, size_t outSize);

// --- Folders ---

// The folder that relative Path values are taken from. False when it cannot be read.
bool ReadInstallRoot(char* out, size_t size);

// Shell folder numbers understood by GetSpecialFolderPath.
enum SpecialFolder : int32_t {
  FolderStartPrograms = 2,
  FolderStartup = 7,
  FolderStartMenu = 11,
  FolderDesktop = 16,
};

// The path of a special folder; empty output when it cannot be resolved.
void GetSpecialFolderPath(char* out, size_t size, int32_t folder);

// --- Remembered destination folders ---

// Reads the folder remembered under `valueName`; false (and `folder` unchanged) when none.
bool LoadRememberedPath(const char* valueName, char* folder, size_t size);
// Remembers `folder` under `valueName`.
bool StoreRememberedPath(const char* valueName, const char* folder);

// --- Shortcuts ---

// Creates a shortcut file `linkName` to `target`; description, arguments and icon are null when
// not given. The working folder is the target's folder. True when the file was saved.
bool CreateShortcutFile(const char* target, const char* linkName, const char* description,
                        const char* arguments, const char* iconFile);

// --- Programs ---

struct ProgramHandle {
  intptr_t value = 0;  // process handle (Win32) or process id (POSIX); 0 when none
  bool ended = false;  // WaitForProgram saw it end; exitCode is then its exit code
  uint32_t exitCode = 0;
};

// Starts `file` with `parameters` (null when none) and `verb` (null for the default action).
// With `quiet` the system shows no error box of its own when the start fails.
bool StartProgram(const char* file, const char* parameters, const char* verb, bool quiet,
                  ProgramHandle& program);

// Waits until the program has ended: first until it is ready for input (at most 2000 ms), then
// polling every 100 ms; window messages that arrive meanwhile are removed and dropped. Sets
// `ended` and `exitCode` when the program's end could be seen.
void WaitForProgram(ProgramHandle& program);

// Releases the handle; the program goes on running when it has not been waited for.
void CloseProgram(ProgramHandle& program);

// Sleeps for the given time.
void PauseMilliseconds(uint32_t milliseconds);

// --- Removal ---

// Deletes a file or a folder with all its contents, silently. Links inside the tree are removed,
// never followed. True when nothing of it is left.
bool RemoveTree(const char* path);

// True for a symbolic link, junction or other reparse point (the link itself is looked at).
bool IsLink(const char* path);

// Renames a file or folder; false when the new name exists or the rename fails.
bool RenamePath(const char* from, const char* to);

// Tells the desktop shell that the content of `folder` changed. Nothing where there is no shell.
void NotifyFolderChanged(const char* folder);

// Asks the system to delete `path` at the next restart. False where that does not exist.
bool DeleteAtRestart(const char* path);

}  // namespace qiz
