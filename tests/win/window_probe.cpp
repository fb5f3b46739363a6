// Reads the texts of a running installer's windows for the Windows tests, which cannot read them
// through X: window_probe TITLE OUTPUT ID... finds the top-level window whose title is TITLE and
// writes the text of each control ID (for the start dialog: 103 the log, 1 the Install button)
// into OUTPUT, one "ID: text" block per control. An argument "sel:ID" writes instead the line
// "sel ID: START END LENGTH", the selection of an edit control and the length of its text; "ex:ID"
// the line "ex ID: HEX", the control's extended style (and "ex ID field: HEX" for the edit field
// of a combo box); "drop:ID" drops the list of a combo box
// down and writes the line "drop ID: HEIGHT ROW COUNT", the list's height, a row's and the rows'; "size" the line
// "size: WIDTH HEIGHT" of the window. Exit code 0 when the window was found and the file written.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// WM_GETTEXT is marshalled between processes, so another program's controls can be read.
std::vector<char> ControlText(HWND dialog, int id) {
  std::vector<char> text(1, 0);
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return text;
  LRESULT length = SendMessageA(control, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return text;
  text.assign(static_cast<size_t>(length) + 1, 0);
  SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  return text;
}

// EM_GETSEL without pointers returns both ends in its result, so it too works across processes.
void WriteSelection(FILE* file, HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return;
  DWORD selection = static_cast<DWORD>(SendMessageA(control, EM_GETSEL, 0, 0));
  LRESULT length = SendMessageA(control, WM_GETTEXTLENGTH, 0, 0);
  fprintf(file, "sel %d: %u %u %ld\n", id, static_cast<unsigned>(LOWORD(selection)),
          static_cast<unsigned>(HIWORD(selection)), static_cast<long>(length));
}

// The list a combo box drops down is a top-level window of class "ComboLBox" of the dialog's
// thread; its rectangle, unlike the combo box's own answer, can be read from another process.
BOOL CALLBACK FindDroppedList(HWND window, LPARAM found) {
  char className[32] = "";
  GetClassNameA(window, className, sizeof className);
  if (lstrcmpiA(className, "ComboLBox") != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

void WriteDroppedList(FILE* file, HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return;
  SendMessageA(control, CB_SHOWDROPDOWN, TRUE, 0);
  Sleep(300);
  HWND list = nullptr;
  EnumThreadWindows(GetWindowThreadProcessId(dialog, nullptr), FindDroppedList, reinterpret_cast<LPARAM>(&list));
  RECT rect = {0, 0, 0, 0};
  if (list != nullptr) GetWindowRect(list, &rect);
  fprintf(file, "drop %d: %ld %ld %ld\n", id, static_cast<long>(rect.bottom - rect.top),
          static_cast<long>(SendMessageA(control, CB_GETITEMHEIGHT, 0, 0)),
          static_cast<long>(SendMessageA(control, CB_GETCOUNT, 0, 0)));
  SendMessageA(control, CB_SHOWDROPDOWN, FALSE, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HWND dialog = FindWindowA(nullptr, argv[1]);
  if (dialog == nullptr) return 1;
  FILE* file = fopen(argv[2], "wb");
  if (file == nullptr) return 1;
  for (int i = 3; i < argc; ++i) {
    if (strncmp(argv[i], "sel:", 4) == 0) {
      WriteSelection(file, dialog, atoi(argv[i] + 4));
      continue;
    }
    if (strncmp(argv[i], "ex:", 3) == 0) {
      const int id = atoi(argv[i] + 3);
      HWND control = GetDlgItem(dialog, id);
      if (control != nullptr) {
        fprintf(file, "ex %d: %08lx\n", id, static_cast<unsigned long>(GetWindowLongA(control, GWL_EXSTYLE)));
        // The edit field of a combo box is a window of its own.
        HWND field = FindWindowExA(control, nullptr, "Edit", nullptr);
        if (field != nullptr) {
          fprintf(file, "ex %d field: %08lx\n", id, static_cast<unsigned long>(GetWindowLongA(field, GWL_EXSTYLE)));
        }
      }
      continue;
    }
    if (strncmp(argv[i], "drop:", 5) == 0) {
      WriteDroppedList(file, dialog, atoi(argv[i] + 5));
      continue;
    }
    if (strcmp(argv[i], "size") == 0) {
      RECT rect;
      GetWindowRect(dialog, &rect);
      fprintf(file, "size: %ld %ld\n", static_cast<long>(rect.right - rect.left), static_cast<long>(rect.bottom - rect.top));
      continue;
    }
    int id = atoi(argv[i]);
    fprintf(file, "%d: %s\n", id, ControlText(dialog, id).data());
  }
  fclose(file);
  return 0;
}
