// The start dialog's windows and pictures while the installer runs, kept beside the code that
// makes and shows them. The run record knows only whether a dialog is open (dialogOpen).
#pragma once
#include <windows.h>

namespace qiz {

class HtmlView;

struct StartWindows {
  HWND startDialog = nullptr;   // the start dialog while it is open
  HWND messageOwner = nullptr;  // the owner of message boxes: the start dialog while it is open
  HICON icon = nullptr;         // the installer's icon and side picture, loaded before the dialog
  HBITMAP bitmap = nullptr;
  HtmlView* startView = nullptr;    // the two text views while the start dialog runs
  HtmlView* licenseView = nullptr;
};

// The installer's set (one start dialog per process).
StartWindows& TheStartWindows();

}  // namespace qiz
