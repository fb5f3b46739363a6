// Compressed archives end to end: `qiz create -mN [--solid]`, then the tool's own test and
// extraction, which run the archive reader, the decoder and the CRC checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/archive_fixtures.h"
#include "tests/support/qiz_tool_runner.h"
#include "tests/support/sample_data.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::QizRun;
using testing::RunQiz;

class CompressedArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(std::string(QIZ_BINARY_DIR) + "/qiz")) GTEST_SKIP() << "the qiz program is not built";
    fs::create_directories(scratch / "src/sub");
    files = {
        {"src/readme.txt", test::SampleText(120000, 41)},
        {"src/sub/program.exe", test::SampleX86(150000, 42)},
        {"src/sub/copy.exe", test::SampleX86(150000, 42)},
        {"src/empty.dat", {}},
        {"src/noise.bin", test::SampleRandom(30000, 43)},
        {"src/sub/samples.raw", test::SampleAudio(80000, 44)},
    };
    for (const auto& f : files) testing::WriteFile(scratch / f.first, f.second);
  }
  std::string q(const std::string& name) const { return "'" + (scratch / name) + "'"; }

  // Creates, tests and extracts; returns the archive size.
  long long RoundTrip(const std::string& options, const std::string& name) {
    QizRun run = RunQiz("create " + options + " " + q(name) + " " + q("src"));
    EXPECT_EQ(run.code, 0) << run.output;
    run = RunQiz("test " + q(name));
    EXPECT_EQ(run.code, 0) << run.output;
    const std::string dest = name + ".out";
    run = RunQiz("extract -y -o " + q(dest) + " " + q(name));
    EXPECT_EQ(run.code, 0) << run.output;
    for (const auto& f : files) EXPECT_TRUE(testing::ReadFile(scratch / (dest + "/" + f.first)) == f.second) << f.first;
    return (long long)fs::file_size(scratch / name);
  }

  testing::ScratchFolder scratch;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

TEST_F(CompressedArchive, EveryLevelSolidOrNotExtractsTheSameFiles) {
  long long total = 0;
  for (const auto& f : files) total += (long long)f.second.size();
  long long previous = 0;
  for (int level = 1; level <= 5; level++) {
    SCOPED_TRACE(level);
    const long long size = RoundTrip("--lz -m" + std::to_string(level), "m" + std::to_string(level) + ".qiz");
    EXPECT_LT(size, total / 2);
    if (level == 5) {
      EXPECT_LE(size, previous);
    }
    previous = size;
  }
  // The second copy of the program costs almost nothing when the archive is solid.
  const long long plain = RoundTrip("-m3", "plain.qiz");
  const long long solid = RoundTrip("-m3 --solid", "solid.qiz");
  EXPECT_LT(solid, plain - 20000);
  RoundTrip("-m5 --solid", "solid5.qiz");
  RoundTrip("--ppm -m2 --solid", "ppm.qiz");  // every entry in PPM blocks, the model continued
}

TEST_F(CompressedArchive, DefaultLevelCompresses) {
  EXPECT_LT(RoundTrip("", "default.qiz"), RoundTrip("-m0", "stored.qiz") / 2);
}

}  // namespace
}  // namespace qiz
