// The qiz tool end to end: create, list, test and extract through the built program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/archive_fixtures.h"
#include "tests/support/qiz_tool_runner.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::QizRun;
using testing::RunQiz;
using testing::Bytes;
using testing::ReadFile;
using testing::WriteFile;

class QizTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(std::string(QIZ_BINARY_DIR) + "/qiz")) GTEST_SKIP() << "the qiz program is not built";
    fs::create_directories(scratch / "src/tree/sub");
    WriteFile(scratch / "src/tree/a.txt", "alpha");
    WriteFile(scratch / "src/tree/sub/b.txt", "beta");
  }
  std::string q(const std::string& name) const { return "'" + (scratch / name) + "'"; }
  testing::ScratchFolder scratch;
};

TEST_F(QizTool, CreateListTestExtract) {
  QizRun r = RunQiz("create " + q("t.qiz") + " " + q("src/tree"));
  ASSERT_EQ(r.code, 0) << r.output;

  r = RunQiz("list " + q("t.qiz"));
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("tree/sub/b.txt"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("2 files, 9 bytes"), std::string::npos) << r.output;

  r = RunQiz("test " + q("t.qiz"));
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_FALSE(fs::exists(scratch / "tree"));

  r = RunQiz("extract -o " + q("out") + " " + q("t.qiz"));
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(ReadFile(scratch / "out/tree/sub/b.txt"), Bytes("beta"));
  EXPECT_NE(r.output.find("Extracting tree/a.txt"), std::string::npos) << r.output;

  // An existing file is kept with -n and without a terminal to ask on, replaced with -y.
  WriteFile(scratch / "out/tree/a.txt", "changed");
  EXPECT_EQ(RunQiz("extract -n -o " + q("out") + " " + q("t.qiz")).code, 0);
  EXPECT_EQ(ReadFile(scratch / "out/tree/a.txt"), Bytes("changed"));
  EXPECT_EQ(RunQiz("extract -o " + q("out") + " " + q("t.qiz")).code, 0);
  EXPECT_EQ(ReadFile(scratch / "out/tree/a.txt"), Bytes("changed"));
  EXPECT_EQ(RunQiz("extract -y -o " + q("out") + " " + q("t.qiz") + " 'tree/a.txt'").code, 0);
  EXPECT_EQ(ReadFile(scratch / "out/tree/a.txt"), Bytes("alpha"));
}

time_t ModifiedSeconds(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

void SetModified(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Writing a folder's contents moves its modification time: folders get their stored time once
// everything below them is written, whether the run made them or found them there.
TEST_F(QizTool, FolderTimesSurviveTheirContents) {
  SetModified(scratch / "src/tree/sub", 1000000000);
  SetModified(scratch / "src/tree", 1100000000);
  ASSERT_EQ(RunQiz("create " + q("t.qiz") + " " + q("src/tree")).code, 0);

  for (const char* run : {"into a new folder", "over the folders of the first run"}) {
    SCOPED_TRACE(run);
    QizRun r = RunQiz("extract -y -o " + q("out") + " " + q("t.qiz"));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(ReadFile(scratch / "out/tree/sub/b.txt"), Bytes("beta"));
    EXPECT_EQ(ModifiedSeconds(scratch / "out/tree"), 1100000000);
    EXPECT_EQ(ModifiedSeconds(scratch / "out/tree/sub"), 1000000000);
  }
}

TEST_F(QizTool, ExitCodesOfFailures) {
  // LZ data: every byte of it reaches the decoder, while the last bytes of a short range-coded
  // PPM entry may be flush bytes the decoder never needs.
  ASSERT_EQ(RunQiz("create --lz " + q("t.qiz") + " " + q("src/tree")).code, 0);
  std::vector<uint8_t> bytes = ReadFile(scratch / "t.qiz");
  bytes[bytes.size() - 10] ^= 0x55;  // inside the last entry's data
  WriteFile(scratch / "bad.qiz", bytes);

  struct Case {
    std::string arguments;
    int code;
    const char* text;
  } cases[] = {
      {"test " + q("bad.qiz"), 3, "CRC failed in"},
      {"extract -o " + q("out") + " " + q("missing.qiz"), 6, "Cannot open"},
      {"list " + q("src/tree/a.txt"), 2, "a.txt is not an archive"},
      {"extract -o " + q("out") + " " + q("t.qiz") + " nomatch", 1, ""},
      {"frobnicate", 1, "unknown command"},
      {"create " + q("x.qiz") + " " + q("nothing-here"), 1, "cannot find"},
  };
  for (const Case& c : cases) {
    QizRun r = RunQiz(c.arguments);
    EXPECT_EQ(r.code, c.code) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << c.arguments << "\n" << r.output;
  }
  EXPECT_FALSE(fs::exists(scratch / "x.qiz"));
}

TEST_F(QizTool, ArchiveBehindAModule) {
  WriteFile(scratch / "module.bin", std::string(4096, 'M'));
  ASSERT_EQ(RunQiz("create --sfx=" + q("module.bin") + " " + q("s.exe") + " " + q("src/tree")).code, 0);
  QizRun r = RunQiz("extract -o " + q("out") + " " + q("s.exe"));
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(ReadFile(scratch / "out/tree/a.txt"), Bytes("alpha"));
}

TEST_F(QizTool, InstallerWithMessagesBlock) {
  WriteFile(scratch / "qizsfx.bin", std::string(4096, 'M'));
  WriteFile(scratch / "fr.txt", "28968711=\"Fermer\"\r\n");  // the key of "Close"
  // The installer form of the issue: options may follow the installer's name.
  QizRun r = RunQiz("create --sfx=" + q("qizsfx.bin") + " " + q("s.exe") + " --messages " + q("fr.txt") +
                       " " + q("src/tree"));
  ASSERT_EQ(r.code, 0) << r.output;
  std::vector<uint8_t> bytes = ReadFile(scratch / "s.exe");
  std::string file(bytes.begin(), bytes.end());
  EXPECT_EQ(file.compare(0, 4096, std::string(4096, 'M')), 0);
  EXPECT_EQ(file.compare(4096, 16, "***messages***\r\n"), 0);
  r = RunQiz("extract -o " + q("out") + " " + q("s.exe"));
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(ReadFile(scratch / "out/tree/a.txt"), Bytes("alpha"));

  r = RunQiz("create --messages " + q("fr.txt") + " " + q("t.qiz") + " " + q("src/tree"));
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.output.find("--messages needs --sfx"), std::string::npos) << r.output;
}

// qiz script reads the script an installer carries as its comment, in every comment form, and
// reports an installer without one instead of an empty run.
TEST_F(QizTool, ScriptOfAnInstaller) {
  WriteFile(scratch / "qizsfx.bin", std::string(4096, 'M'));
  WriteFile(scratch / "script.txt", "Title=Demo\r\nSetup=\"setup.exe\" /q\r\n");
  for (const char* form : {"-m0", "-m3", "-m3 --comment-utf16"}) {
    SCOPED_TRACE(form);
    fs::remove(scratch / "s.exe");
    QizRun r = RunQiz(std::string("create ") + form + " --sfx=" + q("qizsfx.bin") + " " + q("s.exe") +
                         " --comment " + q("script.txt") + " " + q("src/tree"));
    ASSERT_EQ(r.code, 0) << r.output;
    r = RunQiz("script --json --tail '' " + q("s.exe"));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("{\"action\": \"Title\", \"title\": \"Demo\"}"), std::string::npos) << r.output;
    // The parameters start at the blank behind the closing quote.
    EXPECT_NE(r.output.find("\"file\": \"setup.exe\", \"parameters\": \" /q\""), std::string::npos) << r.output;
  }

  fs::remove(scratch / "s.exe");
  ASSERT_EQ(RunQiz("create --sfx=" + q("qizsfx.bin") + " " + q("s.exe") + " " + q("src/tree")).code, 0);
  QizRun r = RunQiz("script " + q("s.exe"));
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find("has no installer script"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace qiz
