// The start dialog and the license dialog: thin procedures over the driver's StartSequence, the
// window side of its port, the script host whose dialog operations act on these dialogs, plus
// the folder browser and folder-name completion.
#include <windows.h>
#include <richedit.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

#include "driver/setup_actions.h"
#include "driver/sfx_session.h"
#include "driver/start_sequence.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/user_interface.h"
#include "ui/dialog_ids.h"
#include "ui/message_table.h"
#include "ui/shown_text.h"
#include "ui/win32/dialog_ui.h"
#include "ui/win32/html_view.h"
#include "ui/win32/start_windows.h"

namespace qiz {

namespace {

const LPARAM RichEditTextLimit = 4194304;
const LPARAM LicenseTextLimit = 0x10000;
// Window property holding the log control's own window procedure.
const char LogProcProperty[] = "QizLogProc";

// The dialog manager selects the whole text of an edit control whenever it hands it the focus:
// the first focus of the dialog, and again when the dialog is activated after a message box (the
// error summary). The log is read, not edited: it keeps no selection and its caret stays after
// the last line.
LRESULT CALLBACK LogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC own = reinterpret_cast<WNDPROC>(GetPropA(window, LogProcProperty));
  if (own == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
    RemovePropA(window, LogProcProperty);
  }
  LRESULT result = CallWindowProcA(own, window, message, wParam, lParam);
  if (message == WM_GETDLGCODE) result &= ~static_cast<LRESULT>(DLGC_HASSETSEL);
  return result;
}

void KeepLogSelection(HWND log) {
  LONG_PTR own = GetWindowLongPtrA(log, GWLP_WNDPROC);
  if (own == 0 || !SetPropA(log, LogProcProperty, reinterpret_cast<HANDLE>(own))) return;
  SetWindowLongPtrA(log, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LogWindowProc));
}

// The script's dialog commands shown on the dialog the pass runs for.
class DialogScriptHost : public SfxScriptHost {
 public:
  DialogScriptHost(SfxSession& session, HWND dialog) : SfxScriptHost(session), dialog_(dialog) {}

  void setWindow(HWND dialog) { dialog_ = dialog; }

  void setTitle(const char* title) override {
    if (dialog_ != nullptr) SetWindowTextA(dialog_, title);
  }

  void setDestination(const char* folder, const char* scriptPath) override {
    SfxScriptHost::setDestination(folder, scriptPath);
    if (dialog_ == nullptr) return;
    SetDlgItemTextA(dialog_, StartDestination, folder);
    SendDlgItemMessageA(dialog_, StartDestination, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(scriptPath));
    if (strcmp(folder, scriptPath) != 0) {
      SendDlgItemMessageA(dialog_, StartDestination, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(folder));
    }
  }

  void setTempDestination(const char* folder) override {
    SfxScriptHost::setTempDestination(folder);
    if (dialog_ != nullptr) SetDlgItemTextA(dialog_, StartDestination, folder);
  }

  void setLicenseTitle(const char* title) override {
    if (dialog_ != nullptr && title[0] != 0) SetWindowTextA(dialog_, title);
  }

  bool askQuestion(const char* question, const char* title) override {
    return MessageBoxA(dialog_, question, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }

  void endDialog(int32_t result) override {
    SfxScriptHost::endDialog(result);
    if (dialog_ != nullptr) EndDialog(dialog_, result);
  }

  // The start dialog is out of the way while a waited-for program runs.
  bool hideDialogForWait() override {
    HWND start = TheStartWindows().startDialog;
    if (start == nullptr || !IsWindowVisible(start)) return false;
    ShowWindow(start, SW_HIDE);
    return true;
  }
  void showDialogAfterWait() override {
    HWND start = TheStartWindows().startDialog;
    if (start != nullptr) ShowWindow(start, SW_SHOWNORMAL);
  }

 private:
  HWND dialog_;
};

int32_t ControlId(StartControl control) {
  switch (control) {
    case StartControl::Install: return StartInstall;
    case StartControl::Destination: return StartDestination;
    case StartControl::Browse: return StartBrowse;
    case StartControl::Cancel: return StartCancel;
  }
  return 0;
}

// A copy of a bitmap, deleted with its owner.
class OwnedBitmap {
 public:
  OwnedBitmap() = default;
  OwnedBitmap(const OwnedBitmap&) = delete;
  OwnedBitmap& operator=(const OwnedBitmap&) = delete;
  ~OwnedBitmap() { reset(nullptr); }
  void reset(HBITMAP bitmap) {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    bitmap_ = bitmap;
  }

 private:
  HBITMAP bitmap_ = nullptr;
};

// Shows the side picture in the dialog's picture control at the largest size of the picture's
// own proportions that fits the control, from the control's top, centred across. The control is
// laid out in dialog units, which grow by different factors across and down with the font (and
// so with the screen's dpi); stretched to it, the picture would look squashed. A scaled copy is
// kept in `copy`.
void ShowSideBitmap(HWND dialog, int32_t controlId, HBITMAP bitmap, OwnedBitmap& copy) {
  HWND control = GetDlgItem(dialog, controlId);
  BITMAP info;
  if (control == nullptr || GetObjectA(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) return;
  RECT box;
  GetWindowRect(control, &box);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
  const int boxWidth = box.right - box.left, boxHeight = box.bottom - box.top;
  int width = boxWidth, height = MulDiv(info.bmHeight, boxWidth, info.bmWidth);
  if (height > boxHeight) {
    height = boxHeight;
    width = MulDiv(info.bmWidth, boxHeight, info.bmHeight);
  }
  HBITMAP shown = bitmap;
  if (width != info.bmWidth || height != info.bmHeight) {
    HBITMAP scaled = static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, width, height, 0));
    if (scaled != nullptr) {
      copy.reset(scaled);
      shown = scaled;
    }
  }
  SetWindowPos(control, nullptr, box.left + (boxWidth - width) / 2, box.top, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown));
}

// The window side of the start sequence's port.
class Win32StartDialog : public StartPort {
 public:
  explicit Win32StartDialog(StartDialogProgram& program) : program_(program) {}

  HWND dialog = nullptr;
  StartSequence sequence{Session(), *this};

  void attach(HWND window) {
    dialog = window;
    host_.setWindow(window);
    TheStartWindows().startDialog = window;
    TheStartWindows().messageOwner = window;
  }

  void showIconAndBitmap() override {
    const StartWindows& windows = TheStartWindows();
    if (windows.icon != nullptr) {
      SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windows.icon));
    }
    if (windows.bitmap != nullptr) {
      ShowSideBitmap(dialog, StartBitmap, windows.bitmap, startBitmap_);
    }
  }

  void prepareTextArea() override {
    // The log needs colour and bold: put a rich-edit control where the plain placeholder is.
    HWND placeholder = GetDlgItem(dialog, StartTextArea);
    if (placeholder == nullptr) return;
    RECT rect;
    GetWindowRect(placeholder, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    SetWindowLongPtrA(placeholder, GWLP_ID, 0);
    // A right-to-left translation reads the text area right to left, as the dialog hook sets it
    // for the text areas of the templates.
    const DWORD readingOrder = Session().messages.rightToLeft ? WS_EX_RTLREADING : 0;
    HWND rich = CreateWindowExA(
        readingOrder, "RichEdit", "",
        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY | ES_AUTOVSCROLL |
            ES_MULTILINE,
        rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(StartTextArea)), ModuleInstance(), nullptr);
    if (rich == nullptr) {
      SetWindowLongPtrA(placeholder, GWLP_ID, StartTextArea);
      KeepLogSelection(placeholder);
      return;
    }
    SetWindowPos(rich, placeholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
    DestroyWindow(placeholder);
    SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
    SendMessageA(rich, EM_EXLIMITTEXT, 0, RichEditTextLimit);
    KeepLogSelection(rich);
  }

  void setDestination(const char* folder) override { SetDlgItemTextA(dialog, StartDestination, folder); }
  void getDestination(char* out, size_t size) override {
    GetDlgItemTextA(dialog, StartDestination, out, static_cast<int>(size));
  }

  void showText(const char* text) override {
    HtmlView* view = TheStartWindows().startView;
    if (view != nullptr) ShowHtml(*view, ModuleInstance(), GetDlgItem(dialog, StartTextArea), text);
  }

  bool runLicenseDialog() override {
    // A license that cannot be shown is not accepted.
    return DialogBoxParamA(ModuleInstance(), "LICENSEDLG", dialog, LicenseDialogProc,
                           reinterpret_cast<LPARAM>(this)) == 1;
  }

  void enableControl(StartControl control, bool enable) override {
    EnableWindow(GetDlgItem(dialog, ControlId(control)), enable ? TRUE : FALSE);
  }
  void setControlText(StartControl control, const char* text) override {
    SetDlgItemTextA(dialog, ControlId(control), text);
  }

  void focusTextArea(bool clear) override {
    HWND text = GetDlgItem(dialog, StartTextArea);
    if (clear) {
      SendMessageA(text, EM_SETSEL, 0, -1);
      SendMessageA(text, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    SetFocus(text);
  }

  void messageBox(const char* caption, const char* text) override {
    // Unattended, nothing modal appears: the text goes to the log (and its file) instead.
    if (Session().unattended) {
      LogError(Session(), "%s", text);
      return;
    }
    // A folder named by the script is shown as the log shows names; the line breaks stay.
    MessageBoxA(dialog, ShownMessage(text).c_str(), caption, MB_ICONEXCLAMATION | MB_OK);
  }
  // Under the dialog's own title; No is the default, so a stray Enter keeps installing.
  bool confirm(const char* question) override {
    char title[256] = "";
    GetWindowTextA(dialog, title, sizeof title);
    return MessageBoxA(dialog, question, title, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) == IDYES;
  }
  void endDialog(int32_t result) override { EndDialog(dialog, result); }
  void sendInstall() override { SendMessageA(dialog, WM_COMMAND, IDOK, 0); }
  void postInstall() override { PostMessageA(dialog, WM_COMMAND, IDOK, 0); }
  void showWindow() override { ShowWindow(dialog, SW_SHOWNORMAL); }

  void waitMessage() override {
    MSG message;
    // Without a window or a message loop nobody can close the dialog any more.
    if (!IsWindow(dialog) || GetMessageA(&message, nullptr, 0, 0) <= 0) {
      Session().runState = RunState::Closing;
      return;
    }
    if (IsDialogMessageA(dialog, &message)) return;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }

  bool browseForFolder(const char* title, char* path, size_t size) override {
    char chosen[MaxPathSize] = "";
    CopyText(chosen, sizeof chosen, path);
    if (!BrowseForFolder(dialog, title, chosen)) return false;
    CopyText(path, size, chosen);
    return true;
  }

  bool showsFinish() const override { return true; }
  void offerStartProgram(const char* label) override {
    SetDlgItemTextA(dialog, StartRunProgram, label);
    CheckDlgButton(dialog, StartRunProgram, BST_CHECKED);
    ShowWindow(GetDlgItem(dialog, StartRunProgram), SW_SHOW);
  }
  bool startProgramChosen() override { return IsDlgButtonChecked(dialog, StartRunProgram) == BST_CHECKED; }
  void focusControl(StartControl control) override {
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, ControlId(control))), TRUE);
  }

  bool canEditDestination() const override { return IsWindow(dialog) != FALSE; }
  void focusDestination() override {
    HWND box = GetDlgItem(dialog, StartDestination);
    ShowWindow(dialog, SW_SHOWNORMAL);
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
    SendMessageA(box, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
  }

  void currentFolder(char* out, size_t size) override {
    if (!GetCurrentFolder(out, size) && size > 0) out[0] = 0;
  }
  ScriptHost& scriptHost() override { return host_; }
  ScriptRead readScript() override { return program_.readScript(); }
  void makeFolderPath(const char* path) override { MakeFolderPath(path, nullptr, false); }
  bool setCurrentFolder(const char* path) override { return SetCurrentFolder(path, nullptr); }
  void storeSavePath(const char* path) override { program_.storeSavePath(path); }
  void runExtraction() override { program_.runExtraction(); }
  void removeTempFolder() override { program_.removeTempFolder(); }

  static INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  StartDialogProgram& program_;
  DialogScriptHost host_{Session(), nullptr};
  OwnedBitmap startBitmap_, licenseBitmap_;
};

INT_PTR CALLBACK Win32StartDialog::LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                                     LPARAM lParam) {
  DialogHook(dialog, message, wParam, false, "LICENSEDLG");
  if (message == WM_INITDIALOG) {
    Win32StartDialog* start = reinterpret_cast<Win32StartDialog*>(lParam);
    SfxSession& session = Session();
    if (TheStartWindows().bitmap != nullptr) {
      ShowSideBitmap(dialog, LicenseBitmap, TheStartWindows().bitmap, start->licenseBitmap_);
    }
    // Both take effect only when the text control is a rich-edit control.
    SendDlgItemMessageA(dialog, LicenseText, EM_EXLIMITTEXT, 0, LicenseTextLimit);
    SendDlgItemMessageA(dialog, LicenseText, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
    DialogScriptHost licenseHost(session, dialog);
    if (!start->sequence.runLicensePass(licenseHost)) {
      EndDialog(dialog, 1);  // a script without License accepts silently
      return TRUE;
    }
    // The license is read, not edited: it does not open fully selected.
    KeepLogSelection(GetDlgItem(dialog, LicenseText));
    if (HtmlView* licenseView = TheStartWindows().licenseView) {
      ShowHtml(*licenseView, ModuleInstance(), GetDlgItem(dialog, LicenseText), session.licenseText);
      licenseView->text = nullptr;
    } else {
      SetDlgItemTextA(dialog, LicenseText, session.licenseText);
    }
    free(session.licenseText);
    session.licenseText = nullptr;
    return TRUE;
  }
  if (message == WM_COMMAND) {
    if (LOWORD(wParam) == LicenseAccept) {
      EndDialog(dialog, 1);
      return TRUE;
    }
    if (LOWORD(wParam) == LicenseDecline) {  // also the close box
      EndDialog(dialog, 0);
      return TRUE;
    }
  }
  return FALSE;
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, false, "STARTDLG");
  if (message == WM_INITDIALOG) {
    Win32StartDialog* start = reinterpret_cast<Win32StartDialog*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    start->attach(dialog);
    EnableAutoComplete(GetDlgItem(dialog, StartDestination));
    start->sequence.onInit();
    return TRUE;
  }
  Win32StartDialog* start = reinterpret_cast<Win32StartDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (start == nullptr || message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case StartInstall:
      start->sequence.onInstall();
      return TRUE;
    case StartCancel:  // also the close box
      start->sequence.onCancel();
      return TRUE;
    case StartBrowse:
      start->sequence.onBrowse();
      return TRUE;
  }
  return FALSE;
}

}  // namespace

INT_PTR RunStartDialog(StartDialogProgram& program) {
  Win32StartDialog start(program);
  INT_PTR result = DialogBoxParamA(ModuleInstance(), "STARTDLG", nullptr, StartDialogProc,
                                   reinterpret_cast<LPARAM>(&start));
  TheStartWindows().startDialog = nullptr;
  TheStartWindows().messageOwner = nullptr;
  Session().dialogOpen = false;
  return result;
}

StartWindows& TheStartWindows() {
  static StartWindows windows;
  return windows;
}

void StartDialogFatalStopWait() {
  SfxSession& session = Session();
  HWND dialog = TheStartWindows().startDialog;
  Win32StartDialog* start =
      dialog != nullptr ? reinterpret_cast<Win32StartDialog*>(GetWindowLongPtrA(dialog, DWLP_USER)) : nullptr;
  if (start != nullptr) {
    start->sequence.fatalStopWait();
    return;
  }
  session.closeMode = true;
  session.extracting = false;
  session.fatalStop = true;
}

namespace {

// Opens the folder browser at the folder it was given (lParam of the set-up).
int CALLBACK BrowseStartAt(HWND window, UINT message, LPARAM /*lParam*/, LPARAM start) {
  if (message == BFFM_INITIALIZED && start != 0) SendMessageA(window, BFFM_SETSELECTIONA, TRUE, start);
  return 0;
}

}  // namespace

bool BrowseForFolder(HWND owner, const char* title, char* path) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return false;
  // The browser starts at the destination as it stands, or at the nearest folder above it that
  // exists (the product folder is usually not made yet).
  char start[MaxPathSize];
  CopyText(start, sizeof start, path);
  while (start[0] != 0 && !IsFolderAttr(GetFileAttributesA(start))) {
    const size_t before = strlen(start);
    CutFileNamePart(start);
    if (strlen(start) >= before) start[0] = 0;  // nothing left to cut
  }
  char displayName[MAX_PATH] = "";
  BROWSEINFOA info;
  memset(&info, 0, sizeof info);
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = BrowseStartAt;
  info.lParam = start[0] != 0 ? reinterpret_cast<LPARAM>(start) : 0;
  bool chosen = false;
  LPITEMIDLIST items = SHBrowseForFolderA(&info);
  if (items != nullptr) {
    chosen = SHGetPathFromIDListA(items, path) != FALSE;
    allocator->Free(items);
  }
  allocator->Release();
  return chosen;
}

void EnableAutoComplete(HWND window) {
  typedef HRESULT(WINAPI * AutoCompleteFunction)(HWND, DWORD);
  static bool looked = false;
  static AutoCompleteFunction autoComplete = nullptr;
  if (window == nullptr || IsWinNT() < 5) return;
  if (!looked) {
    looked = true;
    // Only when the library is already in the process: it is not worth loading for this.
    HMODULE library = GetModuleHandleA("shlwapi.dll");
    if (library != nullptr) {
      autoComplete = reinterpret_cast<AutoCompleteFunction>(
          reinterpret_cast<void*>(GetProcAddress(library, "SHAutoComplete")));
    }
  }
  if (autoComplete == nullptr) return;
  char className[16] = "";
  GetClassNameA(window, className, sizeof className);
  if (lstrcmpiA(className, "EDIT") != 0) window = FindWindowExA(window, nullptr, "EDIT", nullptr);
  if (window != nullptr) autoComplete(window, 0x10);  // file system only
}

}  // namespace qiz
