// qiz extract ended from outside (a signal) or by a full disk while it writes an entry: the
// partial output goes, a file that stood at the entry's name stays as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/archive_fixtures.h"
#include "tests/support/qiz_tool_runner.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ReadFile;
using testing::RunQiz;
using testing::WriteFile;

class QizInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(qiz)) GTEST_SKIP() << "the qiz program is not built";
    fs::create_directories(scratch / "src");
    fs::create_directories(scratch / "out");
    // Big enough that writing it takes a while; stored, so its output is preallocated in full.
    std::string big(48 << 20, 0);
    for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 2654435761u >> 13);
    WriteFile(scratch / "src/big.bin", big);
    ASSERT_EQ(RunQiz("create -m0 '" + scratch / "big.qiz" + "' '" + scratch / "src/big.bin" + "'").code, 0);
  }

  // A name in out/ other than the entry's final one: the temporary output.
  std::string TemporaryOutput() const {
    for (auto& e : fs::directory_iterator(scratch / "out"))
      if (e.path().filename() != "big.bin" && e.path().filename() != "tree") return e.path().string();
    return "";
  }

  const std::string qiz = std::string(QIZ_BINARY_DIR) + "/qiz";
  testing::ScratchFolder scratch;
};

TEST_F(QizInterrupt, ASignalRemovesThePartialOutput) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signalNumber));
    WriteFile(scratch / "out/big.bin", "old");
    fflush(stdout);  // the child must not repeat what the test printed
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      freopen("/dev/null", "r", stdin);
      freopen("/dev/null", "w", stdout);
      freopen((scratch / "err.txt").c_str(), "w", stderr);
      execl(qiz.c_str(), "qiz", "extract", "-y", "-o", (scratch / "out").c_str(), (scratch / "big.qiz").c_str(),
            (char*)nullptr);
      _exit(127);
    }
    // Caught while the entry is being written: stopped, signalled, let go.
    std::string partial;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Its data has begun (the length is reserved before the first write).
    while (((partial = TemporaryOutput()).empty() || fs::file_size(partial) == 0) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(pid, SIGSTOP);
    const bool caught = !partial.empty() && fs::exists(partial);
    kill(pid, signalNumber);
    kill(pid, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(caught) << "the run ended before its output could be seen";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_FALSE(fs::exists(partial)) << partial;
    fs::remove(partial);
    EXPECT_EQ(ReadFile(scratch / "out/big.bin"), Bytes("old"));
    const std::vector<uint8_t> said = ReadFile(scratch / "err.txt");
    EXPECT_NE(std::string(said.begin(), said.end()).find("\nqiz: interrupted; the file being written was removed\n"),
              std::string::npos);
  }
}

// qiz create interrupted while it writes a volume set over an earlier one: every temporary of
// the new set goes and the earlier set stays as it was.
TEST_F(QizInterrupt, AnInterruptedCreateKeepsTheOldSet) {
  fs::create_directories(scratch / "set");
  const std::vector<std::string> old = {"s.part1.qiz", "s.part2.qiz"};
  for (const std::string& name : old) WriteFile(scratch / ("set/" + name), "old " + name);
  auto temporaries = [&] {
    std::vector<std::string> found;
    for (auto& e : fs::directory_iterator(scratch / "set"))
      if (e.path().extension() == ".tmp") found.push_back(e.path().string());
    return found;
  };
  fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    freopen("/dev/null", "r", stdin);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(qiz.c_str(), "qiz", "create", "-m0", "--volume", "1m", (scratch / "set/s.qiz").c_str(),
          (scratch / "src/big.bin").c_str(), (char*)nullptr);
    _exit(127);
  }
  // Two volumes under way: the first one finished and kept as a temporary, the next begun.
  std::vector<std::string> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((seen = temporaries()).size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  kill(pid, SIGSTOP);
  seen = temporaries();
  kill(pid, SIGINT);
  kill(pid, SIGCONT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_GE(seen.size(), 2u) << "the run ended before its temporaries could be seen";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(temporaries(), std::vector<std::string>());
  for (const std::string& name : old) EXPECT_EQ(ReadFile(scratch / ("set/" + name)), Bytes("old " + name));
  EXPECT_FALSE(fs::exists(scratch / "set/s.part3.qiz"));
}

// A write that fails (the file size limit stands for a full disk) ends the run with WriteFailed;
// the file that was to be replaced keeps its bytes and no temporary file remains. The folder
// extracted before it is complete: it has its stored time although the run ended early.
TEST_F(QizInterrupt, AFullDiskKeepsTheReplacedFile) {
  fs::create_directories(scratch / "src/tree");
  WriteFile(scratch / "src/tree/a.txt", "alpha");
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (scratch / "src/tree").c_str(), times, 0), 0);
  ASSERT_EQ(RunQiz("create -m0 '" + scratch / "tree-big.qiz" + "' '" + scratch / "src/tree" + "' '" +
                   scratch / "src/big.bin" + "'").code, 0);
  WriteFile(scratch / "out/big.bin", "old");
  const std::string command = "sh -c \"ulimit -f 1024; trap '' XFSZ; exec '" + qiz + "' extract -y -o '" +
                              scratch / "out" + "' '" + scratch / "tree-big.qiz" + "'\" 2>&1 </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 5) << output;
  EXPECT_EQ(ReadFile(scratch / "out/big.bin"), Bytes("old"));
  EXPECT_EQ(ReadFile(scratch / "out/tree/a.txt"), Bytes("alpha"));
  struct stat st;
  ASSERT_EQ(stat((scratch / "out/tree").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(TemporaryOutput(), "");
}

}  // namespace
}  // namespace qiz
