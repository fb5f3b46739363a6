// Reads the texts of a running installer's windows for the Windows tests, which cannot read them
// through X: window_probe TITLE OUTPUT ID... finds the top-level window whose title is TITLE and
// writes the text of each control ID (for the start dialog: 103 the log, 1 the Install button)
// into OUTPUT, one "ID: text" block per control. An argument "sel:ID" writes instead the line
// "sel ID: START END LENGTH", the selection of an edit control and the length of its text. Exit
// code 0 when the window was found and the file written.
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
    int id = atoi(argv[i]);
    fprintf(file, "%d: %s\n", id, ControlText(dialog, id).data());
  }
  fclose(file);
  return 0;
}
