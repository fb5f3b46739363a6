// The message log in the start dialog's text area, the progress bar and the message pump.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <cstring>

#include "driver/sfx_session.h"
#include "platform/text.h"
#include "ui/message_table.h"
#include "ui/shown_text.h"
#include "ui/dialog_ids.h"
#include "ui/win32/dialog_ui.h"
#include "ui/win32/html_view.h"
#include "ui/win32/start_windows.h"

namespace qiz {

namespace {

// Far past any real text: moves the selection to the end.
const WPARAM SelectionEnd = 100000000;
const COLORREF ErrorColour = RGB(160, 0, 0);

HWND StartDialogWindow() { return TheStartWindows().startDialog; }

}  // namespace

void LogToStartDialog(const char* text, bool error) {
  SfxSession& session = Session();
  HWND dialog = StartDialogWindow();
  if (dialog == nullptr) return;
  HWND log = GetDlgItem(dialog, StartTextArea);
  if (log == nullptr) return;

  if (!session.logStarted) {
    // The first line takes the text area over from the introduction.
    if (TheStartWindows().startView != nullptr) HideHtml(*TheStartWindows().startView);
    ShowWindow(log, SW_SHOW);
    SendMessageA(log, EM_SETSEL, 0, -1);
    SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    session.logStarted = true;
  }
  SendMessageA(log, EM_SETSEL, SelectionEnd, SelectionEnd);

  // A plain edit control ignores the format messages: its lines just have no colour.
  CHARFORMATA format;
  memset(&format, 0, sizeof format);
  format.cbSize = sizeof format;
  SendMessageA(log, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.bPitchAndFamily = 0;
  format.dwMask = CFM_BOLD;
  if (error) {
    format.dwEffects &= ~CFE_AUTOCOLOR;
    format.dwEffects |= CFE_BOLD;
    format.crTextColor = ErrorColour;
    format.dwMask |= CFM_COLOR;
  }
  SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  // A line is one line: names from the archive carry their control characters escaped, so a
  // carriage return or line feed in a name cannot start a line of its own.
  char shown[MaxPathSize * DisplayEscapeGrowth];
  EscapeAnsiForDisplay(text, shown, sizeof shown);
  SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(shown));
  SendMessageA(log, EM_SETSEL, SelectionEnd, SelectionEnd);
  if (error) {
    format.dwEffects |= CFE_AUTOCOLOR;
    format.dwEffects &= ~CFE_BOLD;
    SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void ShowStartProgress(uint32_t percent) {
  HWND dialog = StartDialogWindow();
  if (dialog != nullptr) SendDlgItemMessageA(dialog, StartProgress, PBM_SETPOS, percent, 0);
}

void PumpOneMessage() {
  MSG message;
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return;
  // Let the start dialog see its keyboard messages (Tab, Enter, Esc) as its own modal loop would.
  HWND dialog = StartDialogWindow();
  if (dialog != nullptr && IsDialogMessageA(dialog, &message)) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

void DialogUserInterface::logLine(const char* text, bool error) { LogToStartDialog(text, error); }

void DialogUserInterface::showProgress(uint32_t percent) { ShowStartProgress(percent); }

void DialogUserInterface::pumpMessage() { PumpOneMessage(); }

void DialogUserInterface::showCurrentFile(const char* text) {
  HWND dialog = StartDialogWindow();
  if (dialog != nullptr) SetDlgItemTextA(dialog, StartProgressLabel, text);
}

void DialogUserInterface::messageBox(const char* caption, const char* message) {
  if (Session().unattended) return;  // the caller has logged what the box would say
  // Names in the text are shown as the log shows them; the text's own line breaks stay.
  MessageBoxA(TheStartWindows().messageOwner, ShownMessage(message).c_str(), caption,
              MB_ICONEXCLAMATION | MB_OK);
}

bool DialogUserInterface::retryPrompt(const char* message) {
  return MessageBoxA(TheStartWindows().messageOwner, ShownMessage(message).c_str(),
                     LoadMessage(MsgError), MB_ICONWARNING | MB_RETRYCANCEL) == IDRETRY;
}

void DialogUserInterface::fatalStopWait() { StartDialogFatalStopWait(); }

}  // namespace qiz
