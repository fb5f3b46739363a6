#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/terminal.h"

namespace qiz {

bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }

void WriteConsoleText(const char* text, bool toErrorStream) {
  FILE* stream = toErrorStream ? stderr : stdout;
  fputs(text, stream);
  fflush(stream);
}

bool ReadConsoleLine(char* out, size_t outSize, bool hidden) {
  if (outSize == 0) return false;
  termios saved;
  bool restore = false;
  if (hidden && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    restore = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  bool ok = fgets(out, int(outSize), stdin) != nullptr;
  if (restore) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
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
