// Test helper: runs the built qiz program as a user would, from a shell command line.
#pragma once
#include <string>

namespace qiz {
namespace testing {

// What the program printed (standard output and error together) and its exit code; the code
// is -1 when the program could not be started or did not end by itself.
struct QizRun {
  int code;
  std::string output;
};

// Runs `qiz ARGUMENTS` (a shell command-line tail, quoted by the caller) with no terminal on
// standard input, so that the program never waits for an answer. `shellPrefix` runs before it
// in the same shell (e.g. "ulimit -v 40000; ").
QizRun RunQiz(const std::string& arguments, const std::string& shellPrefix = "");

}  // namespace testing
}  // namespace qiz
