/*
 * Console input and output over the C standard streams: each write is flushed at once so text
 * shows before the next read, and read lines lose trailing line ends.
 */
#include "platform/terminal.h"

#include <cstdio>
#include <cstring>

namespace qiz {

void WriteConsoleText(const char* text, bool toErrorStream) {
  FILE* stream = toErrorStream ? stderr : stdout;
  fputs(text, stream);
  fflush(stream);
}

bool ReadStdinLine(char* out, size_t outSize) {
  if (fgets(out, int(outSize), stdin) == nullptr) {
    out[0] = 0;
    return false;
  }
  size_t length = strlen(out);
  while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == '\r')) out[--length] = 0;
  return true;
}

}  // namespace qiz
