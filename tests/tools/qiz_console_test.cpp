// What the qiz tool says on the console: option mistakes, help, files that are no archive, and
// the progress line and summary of extract and test (on a terminal, on a pipe, with -q and -v).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <cstdio>
#include <string>

#include "platform/text.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/qiz_tool_runner.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::QizRun;
using testing::RunQiz;
using testing::RunQizOnTerminal;
using testing::WriteFile;

class QizConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(std::string(QIZ_BINARY_DIR) + "/qiz")) GTEST_SKIP() << "the qiz program is not built";
    fs::create_directories(scratch / "src");
    WriteFile(scratch / "src/a.txt", "alpha");
    WriteFile(scratch / "notes.txt", "plain text, no archive in it\n");
  }
  std::string q(const std::string& name) const { return "'" + (scratch / name) + "'"; }
  testing::ScratchFolder scratch;
};

TEST_F(QizConsole, OptionMistakesAreNamed) {
  const std::string longFolder(MaxPathSize, 'd');
  struct Case {
    std::string arguments;
    const char* text;
  } cases[] = {
      {"script --tail", "option '--tail' needs a value"},
      {"script " + q("notes.txt") + " --from", "option '--from' needs a value"},
      {"extract -o", "option '-o' needs a value"},
      {"create " + q("t.qiz") + " " + q("src") + " --comment", "option '--comment' needs a value"},
      {"create --frobnicate " + q("t.qiz") + " " + q("src"), "unknown option '--frobnicate'"},
      {"extract -o " + longFolder + " " + q("t.qiz"), "the destination folder name is longer than"},
      {"script --from /" + longFolder + " " + q("notes.txt"), "the --from folder is longer than"},
      {"script --tail '" + std::string(MaxPathSize, 't') + "' " + q("notes.txt"), "the --tail text is longer than"},
  };
  for (const Case& c : cases) {
    QizRun r = RunQiz(c.arguments);
    EXPECT_EQ(r.code, 1) << c.arguments.substr(0, 80) << "\n" << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << c.arguments.substr(0, 80) << "\n" << r.output;
  }
  EXPECT_FALSE(fs::exists(scratch / "t.qiz"));
}

// Each command's help shows its own options and the exit codes, on standard output.
TEST_F(QizConsole, HelpPerCommand) {
  struct Case {
    const char* command;
    const char* shown;
    const char* notShown;
  } cases[] = {
      {"create --help", "--solid", "--max-unknown-size"},
      {"extract -h", "-y ", "--solid"},
      {"x --help", "-o DIR", "--solid"},
      {"test --help", "qiz test", "--sfx"},
      {"list --help", "qiz list", "--solid"},
      {"script --help", "--tail TEXT", "--solid"},
  };
  for (const Case& c : cases) {
    QizRun r = RunQiz(c.command);
    EXPECT_EQ(r.code, 0) << c.command << "\n" << r.output;
    EXPECT_NE(r.output.find(c.shown), std::string::npos) << c.command << "\n" << r.output;
    EXPECT_EQ(r.output.find(c.notShown), std::string::npos) << c.command << "\n" << r.output;
    if (std::string(c.command).rfind("script", 0) != 0) {
      EXPECT_NE(r.output.find("255 stopped by the user"), std::string::npos) << c.command << "\n" << r.output;
    }
  }
}

// A file that holds no archive is named as such, with the same code, whatever the command.
TEST_F(QizConsole, NotAnArchive) {
  for (const char* command : {"list", "test", "extract -o out"}) {
    QizRun r = RunQiz(std::string(command) + " " + q("notes.txt"));
    EXPECT_EQ(r.code, 2) << command << "\n" << r.output;
    EXPECT_NE(r.output.find("notes.txt is not an archive"), std::string::npos) << command << "\n" << r.output;
    EXPECT_EQ(r.output.find("No files to extract"), std::string::npos) << command << "\n" << r.output;
  }
  EXPECT_FALSE(fs::exists(scratch / "out"));
}

// The pieces of the output between carriage returns and line feeds.
std::vector<std::string> Pieces(const std::string& output) {
  std::vector<std::string> pieces(1);
  for (const char c : output) {
    if (c == '\r' || c == '\n') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

// " 42%  3.1 MiB/s  0:12 left" (blanks may follow, over a longer earlier line).
bool HasProgressLine(const std::string& output) {
  for (const std::string& piece : Pieces(output)) {
    unsigned percent = 0, minutes = 0, seconds = 0;
    double rate = 0;
    char unit[16] = {};
    int end = 0;
    if (sscanf(piece.c_str(), "%u%%  %lf %15[a-zA-Z/]  %u:%2u left%n", &percent, &rate, unit, &minutes, &seconds,
               &end) == 5 &&
        percent <= 100 && std::string(unit).find("/s") != std::string::npos &&
        piece.find_first_not_of(' ', size_t(end)) == std::string::npos)
      return true;
  }
  return false;
}

// "3 entries, 3.0 MiB in, 3.0 MiB out, ratio 100%, 0.4 s"; the line itself.
std::string SummaryLine(const std::string& output) {
  for (const std::string& piece : Pieces(output)) {
    unsigned entries = 0, ratio = 0;
    double in = 0, out = 0, seconds = 0;
    char inUnit[8] = {}, outUnit[8] = {};
    int end = 0;
    if (sscanf(piece.c_str(), "%u entr%*[a-z], %lf %7s in, %lf %7s out, ratio %u%%, %lf s%n", &entries, &in, inUnit,
               &out, outUnit, &ratio, &seconds, &end) == 7 &&
        size_t(end) == piece.size())
      return piece;
  }
  return "";
}

// What create takes: --exclude on stored names, -C, @listfile; --dry-run lists and writes
// nothing. Each case is checked against the listing of the archive it makes.
TEST_F(QizConsole, CreateSelection) {
  fs::create_directories(scratch / "src/docs/old");
  WriteFile(scratch / "src/docs/guide.html", "guide");
  WriteFile(scratch / "src/docs/guide.bak", "backup");
  WriteFile(scratch / "src/docs/old/x.txt", "old");
  WriteFile(scratch / "src/b.tmp", "temporary");
  WriteFile(scratch / "paths.txt", scratch / "src/a.txt\r\n\r\n" + scratch / "src/docs\n");
  struct Case {
    std::string arguments;
    std::vector<std::string> listed;     // in the archive's listing
    std::vector<std::string> notListed;
  } cases[] = {
      {"--exclude '*.tmp' --exclude 'docs/old' " + q("t.qiz") + " " + q("src"),
       {"src/a.txt", "src/docs/guide.bak", "src/docs/guide.html"}, {"b.tmp", "old"}},
      {"--exclude 'src/docs/*.bak' " + q("t.qiz") + " " + q("src"), {"src/docs/guide.html", "src/b.tmp"}, {".bak"}},
      {"-C " + q("src") + " " + q("t.qiz") + " docs a.txt", {" docs/guide.html", " a.txt"}, {"src/", "b.tmp"}},
      {q("t.qiz") + " @" + q("paths.txt"), {" a.txt", " docs/old/x.txt"}, {"b.tmp", "src/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    fs::remove(scratch / "t.qiz");
    QizRun r = RunQiz("create " + c.arguments);
    ASSERT_EQ(r.code, 0) << r.output;
    r = RunQiz("list " + q("t.qiz"));
    for (const std::string& name : c.listed) EXPECT_NE(r.output.find(name), std::string::npos) << name << "\n" << r.output;
    for (const std::string& name : c.notListed) EXPECT_EQ(r.output.find(name), std::string::npos) << name << "\n" << r.output;
  }

  QizRun r = RunQiz("create --dry-run --exclude '*.bak' " + q("d.qiz") + " " + q("src"));
  EXPECT_EQ(r.code, 0) << r.output;
  // The walk's order is the folder's; the last line counts.
  std::vector<std::string> lines = Pieces(r.output);
  ASSERT_EQ(lines.size(), 9u) << r.output;
  EXPECT_EQ(lines[7], "7 entries, 22 bytes");
  lines.resize(7);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"src/", "src/a.txt", "src/b.tmp", "src/docs/", "src/docs/guide.html",
                                            "src/docs/old/", "src/docs/old/x.txt"}))
      << r.output;
  EXPECT_FALSE(fs::exists(scratch / "d.qiz"));
  EXPECT_EQ(RunQiz("create " + q("d.qiz") + " @" + q("missing.txt")).code, 1);
}

class QizProgress : public QizConsole {
 protected:
  void SetUp() override {
    QizConsole::SetUp();
    if (IsSkipped()) return;
    // Stored, several MB: the packed-data reader reports progress many times on the way.
    std::string big;
    uint32_t x = 1;
    for (int i = 0; i < 3 << 20; i++) {
      x = x * 1103515245u + 12345u;
      big += char(x >> 24);
    }
    WriteFile(scratch / "src/big.bin", big);
    ASSERT_EQ(RunQiz("create -m0 " + q("t.qiz") + " " + q("src")).code, 0);
  }
};

TEST_F(QizProgress, TerminalShowsOneLineAndASummary) {
  QizRun r = RunQizOnTerminal({"test", scratch / "t.qiz"}, {});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(HasProgressLine(r.output)) << r.output;
  // Testing counts the files; the folder has no data to test.
  EXPECT_EQ(SummaryLine(r.output).rfind("2 entries, 3.0 MiB in, 3.0 MiB out, ratio 100%, ", 0), 0u) << r.output;
  // The progress line stands for the entry lines and is updated in place: no line feed in it.
  EXPECT_EQ(r.output.find("Testing"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Extracting"), std::string::npos) << r.output;
  const size_t summary = r.output.find("2 entries");
  EXPECT_EQ(std::count(r.output.begin(), r.output.begin() + summary, '\n'), 0) << r.output;

  r = RunQizOnTerminal({"extract", "-v", "-o", scratch / "out", scratch / "t.qiz"}, {});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("Extracting src/big.bin"), std::string::npos) << r.output;
  EXPECT_NE(SummaryLine(r.output), "") << r.output;
  EXPECT_EQ(fs::file_size(scratch / "out/src/big.bin"), 3u << 20);

  r = RunQizOnTerminal({"test", "-q", scratch / "t.qiz"}, {});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "");
}

// Create shows the same line while it reads the files, and a summary whose ratio is the
// archive's size against the data's.
TEST_F(QizProgress, CreateOnATerminal) {
  QizRun r = RunQizOnTerminal({"create", "-m0", scratch / "c.qiz", scratch / "src"}, {});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(HasProgressLine(r.output)) << r.output;
  EXPECT_EQ(SummaryLine(r.output).rfind("3 entries, 3.0 MiB in, 3.0 MiB out, ratio 100%, ", 0), 0u) << r.output;
  r = RunQizOnTerminal({"create", "-v", "-m0", scratch / "d.qiz", scratch / "src"}, {});
  EXPECT_NE(r.output.find("Adding src/big.bin"), std::string::npos) << r.output;
  EXPECT_EQ(RunQiz("create -m0 " + q("e.qiz") + " " + q("src")).output, "");
}

TEST_F(QizProgress, PipeShowsNoProgress) {
  QizRun r = RunQiz("test " + q("t.qiz"));
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output.find('\r'), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('%'), std::string::npos) << r.output;
  EXPECT_EQ(SummaryLine(r.output), "") << r.output;

  r = RunQiz("test -q " + q("t.qiz"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output, "");

  // -v asks for the summary also on a pipe; still no progress line.
  r = RunQiz("test -v " + q("t.qiz"));
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(SummaryLine(r.output), "") << r.output;
  EXPECT_EQ(r.output.find('\r'), std::string::npos) << r.output;
}

}  // namespace
}  // namespace qiz
