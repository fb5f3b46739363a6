/*
 * Reads console lines from standard input, switching terminal echo off for hidden input and
 * putting the saved settings back after the read.
 */
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/terminal.h"

namespace qiz {

bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }

bool ReadConsoleLine(char* out, size_t outSize, bool hidden) {
  if (outSize == 0) return false;
  termios saved;
  bool restore = false;
  if (hidden && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    restore = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  const bool ok = ReadStdinLine(out, outSize);
  if (restore) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // Enter was not echoed, so a newline moves later output onto the next line.
    fputs("\n", stdout);
  }
  return ok;
}

}  // namespace qiz
