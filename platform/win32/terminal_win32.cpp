#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/terminal.h"

namespace qiz {

bool StdinIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void WriteConsoleText(const char* text, bool toErrorStream) {
  FILE* stream = toErrorStream ? stderr : stdout;
  fputs(text, stream);
  fflush(stream);
}

bool ReadConsoleLine(char* out, size_t outSize, bool hidden) {
  if (outSize == 0) return false;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  bool restore = hidden && GetConsoleMode(input, &saved) && SetConsoleMode(input, saved & ~DWORD(ENABLE_ECHO_INPUT));
  bool ok = fgets(out, int(outSize), stdin) != nullptr;
  if (restore) {
    SetConsoleMode(input, saved);
    fputs("\n", stdout);
  }
  if (!ok) {
    out[0] = 0;
    return false;
  }
  size_t length = strlen(out);
  while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == '\r')) out[--length] = 0;
  return true;
}

}  // namespace qiz
