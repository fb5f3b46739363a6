// Test helper: runs the built qiz program as a user would, from a shell command line.
#pragma once
#include <string>
#include <vector>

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

// One answer typed on the terminal: sent once `prompt` has been printed (after the previous
// answer's prompt); `hidden` waits until the program has turned echo off, as it does before
// reading a password.
struct TypedAnswer {
  std::string prompt;
  std::string reply;
  bool hidden = false;
};

// Runs `qiz ARGUMENTS...` with a pseudo terminal as its standard input, output and error, typing
// the answers; `output` holds everything the terminal showed, the program's echo included.
// After 60 seconds the program is killed and the code is -1.
QizRun RunQizOnTerminal(const std::vector<std::string>& arguments, const std::vector<TypedAnswer>& answers);

}  // namespace testing
}  // namespace qiz
