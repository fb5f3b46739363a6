// Localisation of every dialog as it opens: translated title and control texts, scale factors
// from the messages block, and right-to-left layout.
#include <windows.h>

#include <vector>

#include "driver/sfx_session.h"
#include "platform/text.h"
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

bool IsClass(HWND window, const char* name) {
  char className[32] = "";
  GetClassNameA(window, className, sizeof className);
  return lstrcmpiA(className, name) == 0;
}

ControlKind KindOf(HWND control) {
  const LONG style = GetWindowLongA(control, GWL_STYLE);
  char className[32] = "";
  GetClassNameA(control, className, sizeof className);
  if (CompareNoCaseN(className, "RichEdit", 8) == 0) return ControlKind::TextArea;
  if (lstrcmpiA(className, "Edit") == 0) {
    if ((style & ES_MULTILINE) != 0) return ControlKind::TextArea;
    return (style & ES_PASSWORD) != 0 ? ControlKind::Other : ControlKind::PathField;
  }
  if (lstrcmpiA(className, "ComboBox") == 0) return ControlKind::PathField;
  if (lstrcmpiA(className, "Static") == 0 && (style & SS_ELLIPSISMASK) == SS_PATHELLIPSIS) {
    return ControlKind::PathField;
  }
  return ControlKind::Other;
}

void ApplyReadingOrder(HWND control, ReadingOrder order) {
  if (order == ReadingOrder::Unchanged) return;
  LONG ex = GetWindowLongA(control, GWL_EXSTYLE) & ~(WS_EX_RTLREADING | WS_EX_LTRREADING);
  if (order == ReadingOrder::RightToLeft) ex |= WS_EX_RTLREADING;
  // A text field inherits the mirrored layout, in which it reads right to left whatever its
  // reading-order style says: a path field is not mirrored.
  if (order == ReadingOrder::LeftToRight && IsClass(control, "Edit")) ex &= ~WS_EX_LAYOUTRTL;
  SetWindowLongA(control, GWL_EXSTYLE, ex);
  InvalidateRect(control, nullptr, TRUE);
}

void SetReadingOrder(HWND control, bool rightToLeft) {
  const ControlKind kind = KindOf(control);
  const ReadingOrder order = ReadingOrderFor(kind, rightToLeft);
  ApplyReadingOrder(control, order);
  // The edit field of a combo box is a window of its own.
  if (IsClass(control, "ComboBox")) {
    HWND field = FindWindowExA(control, nullptr, "Edit", nullptr);
    if (field != nullptr) ApplyReadingOrder(field, order);
  }
}

// Height the label's text needs when it wraps at the label's width; 0 for a control that is
// not a wrapping text label.
int32_t NeededLabelHeight(HWND control, const RECT& rect) {
  if (!IsClass(control, "Static")) return 0;
  const LONG style = GetWindowLongA(control, GWL_STYLE);
  const LONG type = style & SS_TYPEMASK;
  if ((type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT) || (style & SS_ELLIPSISMASK) != 0) return 0;
  char text[DialogTextLimit + 1];
  if (GetWindowTextA(control, text, sizeof text) <= 0) return 0;
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  RECT measured = {0, 0, rect.right - rect.left, 0};
  DrawTextA(dc, text, -1, &measured, DT_CALCRECT | DT_WORDBREAK | ((style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0));
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return measured.bottom - measured.top;
}

// Labels whose (translated) text does not fit on their one line grow to wrap it; the controls
// below move down and the dialog grows with them.
void FitLabels(HWND dialog) {
  HWND controls[MaxDialogChildren];
  LayoutRect rects[MaxDialogChildren];
  LabelGrowth labels[MaxDialogChildren];
  size_t count = 0, labelCount = 0;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr && count < MaxDialogChildren;
       child = GetWindow(child, GW_HWNDNEXT)) {
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    if (rect.left > rect.right) {  // a mirrored dialog gives the edges swapped
      const LONG left = rect.left;
      rect.left = rect.right;
      rect.right = left;
    }
    const int32_t needed = NeededLabelHeight(child, rect);
    if (needed > rect.bottom - rect.top) labels[labelCount++] = LabelGrowth{count, needed};
    controls[count] = child;
    rects[count++] = ToLayout(rect);
  }
  if (labelCount == 0) return;
  std::vector<LayoutRect> before(rects, rects + count);
  const int32_t growth = GrowLabels(labels, labelCount, rects, count);
  if (growth <= 0) return;
  for (size_t i = 0; i < count; ++i) {
    const bool grown = rects[i].height() != before[i].height();
    if (!grown && rects[i].top == before[i].top) continue;
    // Only labels change size: a combo box's size includes its drop-down list.
    SetWindowPos(controls[i], nullptr, rects[i].left, rects[i].top, rects[i].width(), rects[i].height(),
                 SWP_NOZORDER | SWP_NOACTIVATE | (grown ? 0 : SWP_NOSIZE));
  }
  RECT window;
  GetWindowRect(dialog, &window);
  SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + growth,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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
      // A combo box's window is its closed box; its size includes the list it drops down.
      RECT dropped;
      if (IsClass(child, "ComboBox") && SendMessageA(child, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped))) {
        placed.height = (dropped.bottom - dropped.top + 1) * scale.height / 100;
      }
      SetWindowPos(child, nullptr, placed.left, placed.top, placed.width, placed.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetReadingOrder(child, Session().messages.rightToLeft);
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
  FitLabels(dialog);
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
