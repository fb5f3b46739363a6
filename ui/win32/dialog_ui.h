// The Windows front end of the self-extractor: the start dialog with its message log, the
// license dialog, the prompts and the message pump, behind the engine's UserInterface.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "driver/script.h"
#include "platform/user_interface.h"

namespace qiz {

// The module the dialogs and strings are loaded from.
HINSTANCE ModuleInstance();

// Called first by every dialog procedure: right-to-left layout on WM_SETFONT, translation and
// scaling of the dialog and its controls on WM_INITDIALOG.
void DialogHook(HWND dialog, UINT message, WPARAM wParam, bool noLocalize, const char* resourceName);

// Everything the start dialog reaches outside the window: the script, the folders and the
// extraction. The stub's entry implements it over the driver and the extraction command.
class StartDialogProgram {
 public:
  virtual ~StartDialogProgram() = default;
  virtual ScriptRead readScript() = 0;
  virtual void storeSavePath(const char* path) = 0;
  virtual void runExtraction() = 0;
  virtual void removeTempFolder() = 0;
};

// Runs the start dialog modally; every part of the run up to the end of the extraction happens
// inside. Returns the dialog's result.
INT_PTR RunStartDialog(StartDialogProgram& program);

// After a fatal error: keeps the start dialog open until the user closes it.
void StartDialogFatalStopWait();

// Dispatches at most one pending window message; never waits.
void PumpOneMessage();

// Writes one line into the start dialog's log (bold dark red for errors).
void LogToStartDialog(const char* text, bool error);
// Moves the start dialog's progress bar.
void ShowStartProgress(uint32_t percent);

// The prompts of the extraction.
bool RunPasswordDialog(int32_t kind, const char* displayName, char* password, uint32_t passwordSize);
int32_t RunNextVolumeDialog(char* volumeName);
int32_t RunReplaceDialog(const char* existingName, uint64_t newSize, uint32_t newDosTime);
int32_t RunRenameDialog(char* name);

// Folder browser, opened at the folder `path` names (or the nearest one above it that exists);
// true with `path` the chosen folder (path holds MaxPathSize bytes).
bool BrowseForFolder(HWND owner, const char* title, char* path);
// Switches on folder-name completion for an edit field or the edit field of a combo box.
void EnableAutoComplete(HWND window);

// The engine's user-interface hooks, shown in the dialogs above.
class DialogUserInterface : public UserInterface {
 public:
  void logLine(const char* text, bool error) override;
  void showProgress(uint32_t percent) override;
  void pumpMessage() override;
  bool passwordPrompt(int32_t kind, const char* displayName, char* password,
                      uint32_t passwordSize) override;
  int32_t nextVolumePrompt(char* volumeName) override;
  int32_t replacePrompt(const char* existingName, uint64_t newSize, uint32_t newDosTime) override;
  int32_t renamePrompt(char* name) override;
  bool retryPrompt(const char* message) override;
  void messageBox(const char* caption, const char* message) override;
  void fatalStopWait() override;
  void showCurrentFile(const char* text) override;
};

}  // namespace qiz
