// qiz create --volume / --old-naming / --stream / --security through the built program, and
// list, test and extract given the first volume of a set.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/archive_fixtures.h"
#include "tests/support/qiz_tool_runner.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::QizRun;
using testing::RunQiz;

class QizVolumes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(std::string(QIZ_BINARY_DIR) + "/qiz")) GTEST_SKIP() << "the qiz program is not built";
    std::vector<uint8_t> big(60000);
    uint32_t seed = 5;
    for (uint8_t& b : big) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
    fs::create_directories(scratch / "src");
    testing::WriteFile(scratch / "src/big.bin", big);
    testing::WriteFile(scratch / "src/note.txt", "note");
    testing::WriteFile(scratch / "extra.txt", "extra");
  }
  std::string q(const std::string& name) const { return "'" + (scratch / name) + "'"; }
  testing::ScratchFolder scratch;
};

TEST_F(QizVolumes, CreateListTestExtractOverASet) {
  struct Case {
    const char* options;
    const char* archive;
    std::vector<std::string> volumes;
  } cases[] = {
      {"-m0 --volume 25k", "n.qiz", {"n.part1.qiz", "n.part2.qiz", "n.part3.qiz"}},
      {"-m0 --volume 25k --old-naming", "o.qiz", {"o.qiz", "o.q00", "o.q01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    QizRun r = RunQiz(std::string("create ") + c.options + " " + q(c.archive) + " " + q("src"));
    ASSERT_EQ(r.code, 0) << r.output;
    for (const std::string& v : c.volumes) EXPECT_TRUE(fs::exists(scratch / v)) << v << "\n" << r.output;
    EXPECT_FALSE(fs::exists(scratch / (c.volumes.back() + "x")));

    r = RunQiz("list " + q(c.volumes[0]));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("2 files, 60004 bytes"), std::string::npos) << r.output;
    EXPECT_EQ(RunQiz("test " + q(c.volumes[0])).code, 0);
    fs::remove_all(scratch / "out");
    r = RunQiz("extract -o " + q("out") + " " + q(c.volumes[0]));
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(testing::ReadFile(scratch / "out/src/big.bin"), testing::ReadFile(scratch / "src/big.bin"));
  }
}

TEST_F(QizVolumes, RefusedOptionsLeaveNoFiles) {
  struct Case {
    std::string arguments;
    const char* message;
  } cases[] = {
      {"--volume 10 " + q("a.qiz") + " " + q("src"), "--volume takes a size of at least"},
      {"--volume 1x " + q("a.qiz") + " " + q("src"), "--volume takes a size of at least"},
      {"--stream src/none.txt:s=" + q("extra.txt") + " " + q("a.qiz") + " " + q("src"), "no entry src\\none.txt"},
      {"--stream src/note.txt:a/b=" + q("extra.txt") + " " + q("a.qiz") + " " + q("src"), "stream name"},
      {"--security src/note.txt " + q("a.qiz") + " " + q("src"), "--security takes ENTRY=FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    QizRun r = RunQiz("create " + c.arguments);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(scratch / "a.qiz"));
  }
  // Accepted: the blocks follow their entry. The switches for the files' own streams and
  // descriptors leave explicit blocks alone, and POSIX files add none of their own.
  QizRun r = RunQiz("create --no-streams --save-security --stream src/note.txt:s=" + q("extra.txt") +
                    " --security src=" + q("extra.txt") + " " + q("a.qiz") + " " + q("src"));
  ASSERT_EQ(r.code, 0) << r.output;
  r = RunQiz("list " + q("a.qiz"));
  const size_t folder = r.output.find(" src\n"), acl = r.output.find("[ACL]"), note = r.output.find("src/note.txt"),
               stm = r.output.find("[STM]");
  ASSERT_NE(stm, std::string::npos) << r.output;
  EXPECT_TRUE(folder < acl && note < stm) << r.output;
  EXPECT_EQ(r.output.find("[ACL]", acl + 1), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("[STM]", stm + 1), std::string::npos) << r.output;
}

TEST_F(QizVolumes, NextNameLeadingBackToAReadVolumeEndsTheSet) {
  ASSERT_EQ(RunQiz("create -m0 --volume 25k " + q("n.qiz") + " " + q("src")).code, 0);
  ASSERT_TRUE(fs::exists(scratch / "n.part3.qiz"));

  // A first volume whose name holds 1023 characters and ends in part9: part10 would not fit, so
  // its next name is its own. It was opened again and again, for ever.
  std::string folder = scratch.path();
  while (1023 - folder.size() > 250) folder += std::string(200, 'd') + "/";
  fs::create_directories(folder);
  const std::string longName = folder + std::string(1023 - folder.size() - 10, 'x') + ".part9.qiz";
  ASSERT_EQ(longName.size(), 1023u);
  fs::copy_file(scratch / "n.part1.qiz", longName);

  // A set whose third volume is a link to its first.
  fs::create_directories(scratch / "linked");
  for (const char* v : {"n.part1.qiz", "n.part2.qiz"}) fs::copy_file(scratch / v, scratch / ("linked/" + std::string(v)));
  fs::create_symlink(scratch / "linked/n.part1.qiz", scratch / "linked/n.part3.qiz");

  struct Case {
    const char* label;
    std::string first;
    const char* command;
    int code;  // a listing stops with a warning; the entry split into the missing part is damaged
  } cases[] = {
      {"name that cannot be counted further, list", longName, "list", 1},
      {"name that cannot be counted further, test", longName, "test", 3},
      {"link to the first volume, list", scratch / "linked/n.part1.qiz", "list", 1},
      {"link to the first volume, test", scratch / "linked/n.part1.qiz", "test", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Asked for the next volume on the terminal, the user gives up.
    const QizRun r = testing::RunQizOnTerminal({c.command, c.first}, {{"'-': cancel): ", "-\n"}});
    EXPECT_EQ(r.code, c.code) << r.output;
    EXPECT_NE(r.output.find("The required volume is absent"), std::string::npos) << r.output;
    if (std::string(c.command) == "list") {
      // Each part of big.bin is listed once: no volume is read twice.
      size_t parts = 0;
      for (size_t at = r.output.find("big.bin"); at != std::string::npos; at = r.output.find("big.bin", at + 1)) parts++;
      EXPECT_EQ(parts, c.first == longName ? 1u : 2u) << r.output;
    }
  }
}

}  // namespace
}  // namespace qiz
