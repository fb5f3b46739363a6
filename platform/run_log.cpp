#include "platform/run_log.h"

#include <cstdio>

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
  fprintf(runLog, "%s%s\r\n", error ? "error: " : "", text);
  // A run that ends the process at once (a fatal error) must not lose its last lines.
  fflush(runLog);
}

void CloseRunLog(uint32_t exitCode) {
  if (runLog == nullptr) return;
  fprintf(runLog, "exit code %u\r\n", static_cast<unsigned>(exitCode));
  fclose(runLog);
  runLog = nullptr;
}

}  // namespace qiz
