#include "platform/run_log.h"

#include <cstdio>

#include "platform/text.h"

namespace qiz {

namespace {

FILE* runLog = nullptr;

}  // namespace

bool OpenRunLog(const char* path) {
  if (runLog != nullptr) fclose(runLog);
  runLog = fopen(path, "wb");
  return runLog != nullptr;
}

void WriteRunLog(const char* text, bool error) {
  if (runLog == nullptr) return;
  // fputs, not a formatted print: the stub links no formatter of the C library's own.
  if (error) fputs("error: ", runLog);
  fputs(text, runLog);
  fputs("\r\n", runLog);
  // A run that ends the process at once (a fatal error) must not lose its last lines.
  fflush(runLog);
}

void CloseRunLog(uint32_t exitCode) {
  if (runLog == nullptr) return;
  char line[32];
  FormatText(line, sizeof line, "exit code %u\r\n", static_cast<unsigned>(exitCode));
  fputs(line, runLog);
  fclose(runLog);
  runLog = nullptr;
}

}  // namespace qiz
