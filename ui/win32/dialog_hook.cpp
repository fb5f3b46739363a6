// Localisation of every dialog as it opens: translated title and control texts, scale factors
// from the messages block, and right-to-left layout.
#include <windows.h>

#include "driver/sfx_session.h"
#include "ui/dialog_layout.h"
#include "ui/message_table.h"
#include "ui/win32/dialog_ui.h"

namespace qiz {

namespace {

const int MaxDialogChildren = 512;

LayoutRect ToLayout(const RECT& rect) { return LayoutRect{rect.left, rect.top, rect.right, rect.bottom}; }

void TranslateWindowText(HWND window, const char* resourceName) {
  char text[DialogTextLimit + 1];
  if (GetWindowTextA(window, text, sizeof text) <= 0) return;
  TranslateText(Session().messages, text, text, DialogTextLimit, resourceName, '$');
  SetWindowTextA(window, text);
}

void LocaliseDialog(HWND dialog, bool noLocalize, const char* resourceName) {
  const MessageTable& table = Session().messages;
  char scaleText[ScaleTextLimit + 1];
  TranslateText(table, "", scaleText, ScaleTextLimit, resourceName, '$');
  const ScaleFactors scale = ParseScaleFactors(scaleText);
  const bool scaling = scale.scaling() && !noLocalize;

  RECT windowRect, clientRect;
  GetWindowRect(dialog, &windowRect);
  GetClientRect(dialog, &clientRect);
  const LayoutRect window = ToLayout(windowRect);
  FrameSize frame = DialogFrame(window, ToLayout(clientRect));
  if (scaling) {
    int32_t width = 0, height = 0;
    ScaledDialogSize(ToLayout(clientRect), frame, scale, width, height);
    SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (!noLocalize) TranslateWindowText(dialog, resourceName);
  frame.height -= GetSystemMetrics(SM_CYDLGFRAME);

  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int i = 0; child != nullptr && i < MaxDialogChildren; ++i) {
    TranslateWindowText(child, resourceName);
    if (scaling) {
      RECT childRect;
      GetWindowRect(child, &childRect);
      ChildPlacement placed = ScaleChild(ToLayout(childRect), window, frame, scale);
      SetWindowPos(child, nullptr, placed.left, placed.top, placed.width, placed.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

}  // namespace

void DialogHook(HWND dialog, UINT message, WPARAM, bool noLocalize, const char* resourceName) {
  if (message == WM_SETFONT) {
    if (Session().messages.rightToLeft) {
      LONG style = GetWindowLongA(dialog, GWL_EXSTYLE);
      SetWindowLongA(dialog, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
    }
  } else if (message == WM_INITDIALOG) {
    LocaliseDialog(dialog, noLocalize, resourceName);
  }
}

}  // namespace qiz
