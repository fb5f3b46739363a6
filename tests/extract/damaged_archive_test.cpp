// Archives with random damage: reading and test extraction must stay inside their buffers (the
// tests run under the address sanitizer), end, and report a defined exit code rather than take
// the fatal path.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "extract/extractor.h"
#include "tests/support/archive_fixtures.h"

namespace qiz {
namespace {

using testing::FileEntry;
using testing::MemoryArchive;

std::vector<uint8_t> SampleArchive() {
  MemoryArchive a;
  EXPECT_TRUE(a.writer.begin());
  NewEntry unicode = FileEntry("");
  unicode.wideName = u"\u0416\u0436\\\u4e2d.txt";
  EXPECT_TRUE(a.writer.addBytes(unicode, "unicode text", 12));
  EXPECT_TRUE(a.writer.addDirectory(FileEntry("folder")));
  EXPECT_TRUE(a.writer.addService("CMT", {}, "comment", 7));
  NewEntry large = FileEntry("folder\\large.bin");
  large.largeSizes = true;
  large.created = testing::MakeTime(2010, 1, 2, 3, 4, 5, 777);
  std::string body(3000, 'z');
  EXPECT_TRUE(a.writer.addBytes(large, body.data(), body.size()));
  EXPECT_TRUE(a.writer.finish());
  return a.bytes;
}

TEST(DamagedArchives, RandomDamageIsReportedNeverFatal) {
  const std::vector<uint8_t> original = SampleArchive();
  testing::ScratchFolder scratch;
  std::mt19937 rng(2024);
  const std::set<int32_t> allowed = {0, 1, 3, 9};
  for (int round = 0; round < 120; round++) {
    std::vector<uint8_t> bytes = original;
    int kind = round % 4;
    if (kind == 3) {
      bytes.resize(7 + rng() % (bytes.size() - 7));  // truncated
    } else {
      int flips = 1 + kind * 3;
      for (int i = 0; i < flips; i++) bytes[7 + rng() % (bytes.size() - 7)] ^= uint8_t(1 + rng() % 255);
    }
    testing::WriteFile(scratch / "d.qiz", bytes);
    testing::RecordingInterface ui;
    testing::StartSession(ui);
    ExtractOptions options;
    options.command = 'T';
    // Damage can mark headers as encrypted; without a password the prompt would end the run.
    snprintf(options.password, sizeof options.password, "secret");
    options.masks.Append("*", nullptr);
    options.archiveNames.Append((scratch / "d.qiz").c_str(), nullptr);
    Extractor extractor(Session());
    extractor.Run(options);
    EXPECT_EQ(allowed.count(testing::ExitCodeNow()), 1u) << "round " << round << ": " << ui.allLines();
  }
}

}  // namespace
}  // namespace qiz
