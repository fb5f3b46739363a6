// The logic of the start dialog: set-up, Install, Cancel, Browse and the wait after a fatal error.
// The dialog procedure only translates window messages into these calls; everything the logic
// needs from the window or from the rest of the program goes through a StartDialogPort, so that
// the rules can be run without a window.
#pragma once
#include <cstddef>
#include <cstdint>

#include "driver/script.h"
#include "ui/dialog_ids.h"

namespace qiz {

class StartDialogPort {
 public:
  virtual ~StartDialogPort() = default;

  // The dialog window.
  virtual void* window() = 0;
  // Shows the icon and the side bitmap when they are loaded.
  virtual void showIconAndBitmap() = 0;
  // Replaces the text placeholder by a rich-edit control when one can be made.
  virtual void prepareTextArea() = 0;
  virtual void setDestination(const char* folder) = 0;
  virtual void getDestination(char* out, size_t size) = 0;
  // Shows `text` (HTML or plain) in the text area through the start dialog's HTML view.
  virtual void showText(const char* text) = 0;
  // Runs the license dialog; false when it was declined.
  virtual bool runLicenseDialog() = 0;
  virtual void enableControl(int32_t id, bool enable) = 0;
  virtual void setControlText(int32_t id, const char* text) = 0;
  // Clears the text area when `clear`, and gives it the focus.
  virtual void focusTextArea(bool clear) = 0;
  virtual void messageBox(const char* caption, const char* text) = 0;
  virtual void endDialog(int32_t result) = 0;
  // Install now (inside this call) or once the dialog is shown.
  virtual void sendInstall() = 0;
  virtual void postInstall() = 0;
  virtual void showWindow() = 0;
  // Waits for one window message and dispatches it.
  virtual void waitMessage() = 0;
  virtual bool browseForFolder(const char* title, char* path, size_t size) = 0;

  // The rest of the program.
  virtual void currentFolder(char* out, size_t size) = 0;
  virtual void readScript() = 0;
  virtual void runPass(ScriptPhase phase) = 0;
  virtual void makeFolderPath(const char* path) = 0;
  virtual bool setCurrentFolder(const char* path) = 0;
  virtual void storeSavePath(const char* path) = 0;
  virtual void runExtraction() = 0;
  virtual void removeTempFolder() = 0;
};

// The introduction shown before the script's own text: a blank and the text of each id 150..155.
void BuildIntroduction(char* out, size_t size);

class StartDialogFlow {
 public:
  explicit StartDialogFlow(StartDialogPort& port) : port_(port) {}

  void onInit();
  void onInstall();
  void onCancel();
  void onBrowse();
  // After a fatal error: keeps the dialog open until the user closes it.
  void fatalStopWait();

 private:
  void summarise();

  StartDialogPort& port_;
};

}  // namespace qiz
