// qiz create against what it finds on the disk: a create that fails keeps the archive it would
// have replaced (single file, installer or volume set), and the walk stores neither links nor
// pipes nor the archive it is writing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/archive_fixtures.h"
#include "tests/support/ppm_test_data.h"
#include "tests/support/qiz_tool_runner.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::QizRun;
using testing::ReadFile;
using testing::RunQiz;
using testing::WriteFile;

// Every file below `folder` with its bytes, by relative name.
std::map<std::string, std::vector<uint8_t>> FilesBelow(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) files[fs::relative(item.path(), folder).string()] = ReadFile(item.path());
  }
  return files;
}

// The relative names of everything below `folder` (folders end with '/').
std::set<std::string> NamesBelow(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(item.path(), folder).string() + (item.is_directory() ? "/" : ""));
  return names;
}

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
  return bytes;
}

class QizCreate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(std::string(QIZ_BINARY_DIR) + "/qiz")) GTEST_SKIP() << "the qiz program is not built";
    fs::create_directories(scratch / "src/tree/sub");
    fs::create_directories(scratch / "out");
    WriteFile(scratch / "src/tree/a.txt", "alpha");
    WriteFile(scratch / "src/tree/sub/b.txt", "beta");
    WriteFile(scratch / "src/tree/big.bin", Noise(6000, 7));
    WriteFile(scratch / "src/new.txt", "a file the first archive does not hold");
    WriteFile(scratch / "module.bin", std::string(4096, 'M'));
    WriteFile(scratch / "descriptor.bin", std::string(20, 'D'));
  }
  std::string q(const std::string& name) const { return "'" + (scratch / name) + "'"; }
  // What `qiz extract` writes of `archive`, by relative name.
  std::set<std::string> Extracted(const std::string& archive) {
    fs::remove_all(scratch / "x");
    QizRun r = RunQiz("extract -o " + q("x") + " " + q(archive));
    EXPECT_EQ(r.code, 0) << r.output;
    return fs::exists(scratch / "x") ? NamesBelow(scratch / "x") : std::set<std::string>();
  }
  testing::ScratchFolder scratch;
};

// Each form of archive is made once; then creates that fail after the output was begun (an input
// that is not there, a stream file that is not there, an attachment for no entry) leave every
// file of the folder as it was, temporary files included; a create that succeeds replaces the
// archive.
TEST_F(QizCreate, AFailedCreateKeepsThePreviousArchive) {
  struct Form {
    const char* name;
    std::string options;
    std::string archive;   // as named on the command line
    std::string firstFile;  // the file list and extract read
  } forms[] = {
      {"archive", "-m3", "out/t.qiz", "out/t.qiz"},
      {"installer", "-m3 --sfx=" + q("module.bin"), "out/s.exe", "out/s.exe"},
      {"volume set", "-m0 --volume 2k", "out/v.qiz", "out/v.part1.qiz"},
      {"volume set, old naming", "-m0 --volume 2k --old-naming", "out/o.qiz", "out/o.qiz"},
  };
  struct Failure {
    std::string options, operands, message;
  } failures[] = {
      {"", q("src/tree") + " " + q("src/missing"), "cannot find"},
      {"--stream 'tree/a.txt:s=" + (scratch / "nothing") + "'", q("src/tree"), "cannot read"},
      {"--security " + std::string("'tree/none.txt=") + (scratch / "descriptor.bin") + "'", q("src/tree"), "no entry"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    QizRun r = RunQiz("create " + form.options + " " + q(form.archive) + " " + q("src/tree"));
    ASSERT_EQ(r.code, 0) << r.output;
    const auto before = FilesBelow(scratch / "out");
    ASSERT_GE(before.size(), 1u);
    for (const Failure& failure : failures) {
      SCOPED_TRACE(failure.message);
      r = RunQiz("create " + form.options + " " + failure.options + " " + q(form.archive) + " " + failure.operands);
      EXPECT_EQ(r.code, 1) << r.output;
      EXPECT_NE(r.output.find(failure.message), std::string::npos) << r.output;
      EXPECT_EQ(FilesBelow(scratch / "out"), before);
    }
    EXPECT_EQ(Extracted(form.firstFile).count("new.txt"), 0u);

    r = RunQiz("create " + form.options + " " + q(form.archive) + " " + q("src/tree") + " " + q("src/new.txt"));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(Extracted(form.firstFile).count("new.txt"), 1u);
    for (const auto& file : FilesBelow(scratch / "out"))
      EXPECT_EQ(file.first.find("tmp"), std::string::npos) << "left behind: " << file.first;
    fs::remove_all(scratch / "out");
    fs::create_directories(scratch / "out");
  }
}

// Inside the folder being archived: a link to the folder above, a link to a file beside it, a
// link to nothing, a pipe, and the archive itself (made a second time, so that the previous one
// is there too). The links and the pipe are left out with a warning, the archive silently; the
// walk ends and stores exactly the real files and folders.
TEST_F(QizCreate, TheWalkStoresNoLinksPipesOrItsOwnOutput) {
  ASSERT_EQ(symlink("..", (scratch / "src/tree/up").c_str()), 0);
  ASSERT_EQ(symlink("a.txt", (scratch / "src/tree/sub/alias.txt").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (scratch / "src/tree/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((scratch / "src/tree/pipe").c_str(), 0600), 0);
  const std::set<std::string> stored = {"tree/", "tree/a.txt", "tree/big.bin", "tree/sub/", "tree/sub/b.txt"};

  struct Case {
    const char* name;
    std::string options;
    std::string archive, firstFile;
  } cases[] = {
      {"archive", "-m3", "src/tree/self.qiz", "src/tree/self.qiz"},
      {"volume set", "-m0 --volume 2k", "src/tree/sub/v.qiz", "src/tree/sub/v.part1.qiz"},
  };
  const std::set<std::string> names = NamesBelow(scratch / "src/tree");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int run = 1; run <= 2; run++) {
      SCOPED_TRACE(run == 1 ? "first run" : "over the first run's output");
      QizRun r = RunQiz("create " + c.options + " " + q(c.archive) + " " + q("src/tree"));
      ASSERT_EQ(r.code, 0) << r.output;
      for (const char* name : {"tree\\up", "tree\\sub\\alias.txt", "tree\\dangling", "tree\\pipe"})
        EXPECT_NE(r.output.find(std::string("warning: ") + name), std::string::npos) << name << "\n" << r.output;
      EXPECT_EQ(Extracted(c.firstFile), stored);
    }
    // The folder gained the archive's files and nothing else (no temporary file).
    for (const std::string& name : NamesBelow(scratch / "src/tree")) {
      if (names.count(name) != 0) continue;
      EXPECT_TRUE(name == "self.qiz" || (name.compare(0, 10, "sub/v.part") == 0 && fs::path(name).extension() == ".qiz"))
          << name;
      fs::remove(fs::path(scratch / "src/tree") / name);
    }
  }

  // A link named on the command line is followed: the user chose it.
  ASSERT_EQ(symlink("tree/sub", (scratch / "src/chosen").c_str()), 0);
  QizRun r = RunQiz("create " + q("out/l.qiz") + " " + q("src/chosen"));
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(Extracted("out/l.qiz"), (std::set<std::string>{"chosen/", "chosen/b.txt"}));
}

// A folder mounted inside itself (a bind mount, made in a user namespace where the system allows
// one) is the same folder met again: it is left out with a warning instead of stored twice.
TEST_F(QizCreate, AFolderInsideItselfIsStoredOnce) {
  fs::create_directories(scratch / "src/tree/sub/again");
  const std::string qiz = std::string(QIZ_BINARY_DIR) + "/qiz";
  const std::string command = "unshare -rm sh -c \"mount --bind " + q("src/tree") + " " + q("src/tree/sub/again") +
                              " || exit 99; " + qiz + " create " + q("out/loop.qiz") + " " + q("src/tree") +
                              "\" 2>&1 </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 99 || output.find("unshare") != std::string::npos)
    GTEST_SKIP() << "no bind mount in a user namespace here: " << output;
  ASSERT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("warning: tree\\sub\\again: the folder is inside itself"), std::string::npos) << output;
  EXPECT_EQ(Extracted("out/loop.qiz"),
            (std::set<std::string>{"tree/", "tree/a.txt", "tree/big.bin", "tree/sub/", "tree/sub/b.txt"}));
}

// An installer is packed solid at the best level unless the command line says otherwise; a
// plain archive keeps the balanced level 3, not solid.
TEST_F(QizCreate, InstallersDefaultToSolidAtTheBestLevel) {
  const struct {
    const char* options;
    bool solid;
    const char* method;
  } cases[] = {
      {"--sfx=MODULE", true, "m5/29"},        {"--sfx=MODULE -m2", true, "m2/29"},
      {"--sfx=MODULE --no-solid", false, "m5/29"}, {"", false, "m3/29"},
      {"--solid", true, "m3/29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::string options = c.options;
    const size_t module = options.find("MODULE");
    if (module != std::string::npos) options.replace(module, 6, q("module.bin"));
    fs::remove(scratch / "out/i.exe");
    QizRun r = RunQiz("create " + options + " " + q("out/i.exe") + " " + q("src/tree"));
    ASSERT_EQ(r.code, 0) << r.output;
    r = RunQiz("list " + q("out/i.exe"));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output.find(", solid\n") != std::string::npos, c.solid) << r.output;
    EXPECT_NE(r.output.find(std::string(" ") + c.method + " "), std::string::npos) << r.output;
    EXPECT_EQ(Extracted("out/i.exe"),
              (std::set<std::string>{"tree/", "tree/a.txt", "tree/big.bin", "tree/sub/", "tree/sub/b.txt"}));
  }
}

// An installer is one solid run at the best level, and qiz create tells its coder how many
// bytes the run holds: a few KB of READMEs open a model of 1 MB (a heap sized for an assumed
// long run made the stub ask for 260 MB to extract 7 KB); with a megabyte of text after them,
// the READMEs' provisional model gives way to one sized as for the megabyte alone.
TEST_F(QizCreate, AnInstallersModelHeapFollowsTheBytesItHolds) {
  fs::create_directories(scratch / "docs");
  WriteFile(scratch / "docs/README.txt", MakeTextLike(3000, 71));
  WriteFile(scratch / "docs/LICENSE.txt", MakeTextLike(4000, 72));
  QizRun r = RunQiz("create --ppm --sfx=" + q("module.bin") + " " + q("out/small.exe") + " " + q("docs"));
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(testing::DeclaredPpmHeapsMb(ReadFile(scratch / "out/small.exe")), std::vector<uint32_t>{1});

  WriteFile(scratch / "docs/manual.txt", MakeTextLike(1 << 20, 73));
  r = RunQiz("create --ppm -m5 " + q("out/manual.qiz") + " " + q("docs/manual.txt"));
  ASSERT_EQ(r.code, 0) << r.output;
  const std::vector<uint32_t> alone = testing::DeclaredPpmHeapsMb(ReadFile(scratch / "out/manual.qiz"));
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_GE(alone[0], 2u);
  r = RunQiz("create --ppm --sfx=" + q("module.bin") + " " + q("out/big.exe") + " " + q("docs"));
  ASSERT_EQ(r.code, 0) << r.output;
  const std::vector<uint32_t> heaps = testing::DeclaredPpmHeapsMb(ReadFile(scratch / "out/big.exe"));
  ASSERT_EQ(heaps.size(), 2u);
  EXPECT_LE(heaps[0], 4u);  // provisional: sized for 64 KB at most
  EXPECT_GE(heaps[1] + 1, alone[0]);
  EXPECT_LE(heaps[1], alone[0] + 1);
  EXPECT_EQ(Extracted("out/big.exe"), (std::set<std::string>{"docs/", "docs/LICENSE.txt", "docs/README.txt",
                                                              "docs/manual.txt"}));
}

}  // namespace
}  // namespace qiz
