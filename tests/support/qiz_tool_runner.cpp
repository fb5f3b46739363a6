#include "tests/support/qiz_tool_runner.h"

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qiz {
namespace testing {

namespace {

// A run that takes longer has hung (waiting on a pipe, walking a loop): it is ended and counted as
// not ended by itself. `timeout` reports such a run with this code.
constexpr int RunTimeLimitSeconds = 120;
constexpr int TimedOutCode = 124;

}  // namespace

QizRun RunQiz(const std::string& arguments, const std::string& shellPrefix) {
  const std::string command = shellPrefix + "timeout " + std::to_string(RunTimeLimitSeconds) + " " +
                              std::string(QIZ_BINARY_DIR) + "/qiz " + arguments + " 2>&1 </dev/null";
  QizRun result{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (result.code == TimedOutCode) result.code = -1;
  return result;
}

}  // namespace testing
}  // namespace qiz
