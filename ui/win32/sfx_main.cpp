// Process entry of the self-extractor stub.
#include <windows.h>
#include <commctrl.h>

namespace {

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      HINSTANCE instance = GetModuleHandleA(nullptr);
      HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(100));
      if (icon != nullptr) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
      HBITMAP bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(101));
      if (bitmap != nullptr)
        SendDlgItemMessageA(dialog, 105, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  InitCommonControls();
  INT_PTR result = DialogBoxParamA(instance, "STARTDLG", nullptr, StartDialogProc, 0);
  ExitProcess(result == 1 ? 0 : 255);
}
