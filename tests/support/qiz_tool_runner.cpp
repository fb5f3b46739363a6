/*
 * Runs the built qiz program for tests in one of two ways. RunQiz goes through a shell with popen
 * and collects the merged output until the pipe closes. RunQizOnTerminal runs it under a pseudo
 * terminal with forkpty, where a polling loop reads the output and types each scripted answer once
 * its prompt has appeared. Both return a QizRun whose code is -1 when the program did not start or
 * did not exit normally.
 */
#include "tests/support/qiz_tool_runner.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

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
  // A run ended by a signal is not WIFEXITED and also yields -1, and a program that itself exits
  // with 124 is reported as -1 too.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (result.code == TimedOutCode) result.code = -1;
  return result;
}

QizRun RunQizOnTerminal(const std::vector<std::string>& arguments, const std::vector<TypedAnswer>& answers) {
  const std::string program = std::string(QIZ_BINARY_DIR) + "/qiz";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  QizRun result{-1, ""};
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return result;
  if (child == 0) {
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit leaves the child without running the parent's exit
    // handlers or flushing stream buffers copied by fork.
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t next = 0, searchFrom = 0;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      break;
    }
    if (next < answers.size()) {
      // Searching from just past the previous answer's prompt stops an already answered prompt, or
      // its echo, from sending the next reply.
      const size_t at = result.output.find(answers[next].prompt, searchFrom);
      termios mode;
      // A hidden answer waits until echo is off on the terminal, so the reply is not typed before
      // the program reads it as a password.
      const bool echoOff = tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) == 0;
      if (at != std::string::npos && (!answers[next].hidden || echoOff)) {
        const std::string& reply = answers[next].reply;
        if (write(master, reply.data(), reply.size()) != ssize_t(reply.size())) break;
        searchFrom = at + answers[next].prompt.size();
        next++;
      }
    }
    pollfd p{master, POLLIN, 0};
    // The 20 ms wait makes the loop recheck the deadline and the prompts even while the program
    // prints nothing.
    if (poll(&p, 1, 20) < 0) break;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the program has ended (EIO once the last slave handle is closed)
      result.output.append(buffer, size_t(n));
    }
  }
  close(master);
  int status = 0;
  // A child killed at the deadline is not WIFEXITED, so its code stays -1.
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.code = WEXITSTATUS(status);
  return result;
}

}  // namespace testing
}  // namespace qiz
