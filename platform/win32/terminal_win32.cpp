/*
 * Console input on Windows: whether standard input is a console, and reading a line with echo off
 * when asked, with the earlier mode put back.
 */
#include <windows.h>

#include <cstdio>

#include "platform/terminal.h"

namespace qiz {

bool StdinIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool ReadConsoleLine(char* out, size_t outSize, bool hidden) {
  if (outSize == 0) return false;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  bool restore = hidden && GetConsoleMode(input, &saved) && SetConsoleMode(input, saved & ~DWORD(ENABLE_ECHO_INPUT));
  const bool ok = ReadStdinLine(out, outSize);
  if (restore) {
    SetConsoleMode(input, saved);
    // The Enter key was not echoed, so the line break is printed here.
    fputs("\n", stdout);
  }
  return ok;
}

}  // namespace qiz
