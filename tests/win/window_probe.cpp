// Reads the texts of a running installer's windows for the Windows tests, which cannot read them
// through X: window_probe TITLE OUTPUT ID... finds the top-level window whose title is TITLE and
// writes the text of each control ID (for the start dialog: 103 the log, 1 the Install button)
// into OUTPUT, one "ID: text" block per control. Exit code 0 when the window was found and the
// file written.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HWND dialog = FindWindowA(nullptr, argv[1]);
  if (dialog == nullptr) return 1;
  FILE* file = fopen(argv[2], "wb");
  if (file == nullptr) return 1;
  for (int i = 3; i < argc; ++i) {
    int id = atoi(argv[i]);
    fprintf(file, "%d: %s\n", id, ControlText(dialog, id).data());
  }
  fclose(file);
  return 0;
}
