// The coders' progress as the archive writer passes it on: counts that never go down, come at a
// fine enough grain while the coder works (not only when an entry is read or finished), and end
// at the bytes of file data written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/sample_data.h"

namespace qiz {
namespace {

using testing::FileEntry;

class RecordedProgress final : public CodingProgress {
 public:
  void coded(uint64_t bytes) override { counts.push_back(bytes); }
  std::vector<uint64_t> counts;
};

// The largest step between two reports, the first counted from 0.
uint64_t LargestStep(const std::vector<uint64_t>& counts) {
  uint64_t largest = 0, before = 0;
  for (uint64_t count : counts) {
    if (count > before && count - before > largest) largest = count - before;
    before = count;
  }
  return largest;
}

TEST(CodingProgress, EveryCoderReportsSteadilyUpToTheDataWritten) {
  // Two entries of 1 MB each: below the LZ coder's buffer, so without reports from inside the
  // parse it would code each entry in finish() in one silent stretch.
  const std::vector<uint8_t> text = test::SampleText(1 << 20, 7);
  const std::vector<uint8_t> code = test::SampleX86(1 << 20, 8);
  const uint64_t total = text.size() + code.size();
  const struct {
    const char* name;
    int level;
    PackMethod method;
    bool solid;
  } cases[] = {
      {"stored", 0, PackMethod::Auto, false},  {"LZ greedy", 1, PackMethod::Lz, false},
      {"LZ lazy", 3, PackMethod::Lz, true},    {"LZ optimal", 5, PackMethod::Lz, false},
      {"PPM", 5, PackMethod::Ppm, true},       {"per entry", 5, PackMethod::Auto, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackOptions options;
    options.level = c.level;
    options.method = c.method;
    options.solid = c.solid;
    std::vector<uint8_t> archive;
    ArchiveWriter writer(options, OpenMemoryOutput(archive));
    RecordedProgress progress;
    writer.setProgress(&progress);
    ASSERT_TRUE(writer.begin());
    ASSERT_TRUE(writer.addBytes(FileEntry("a.txt"), text.data(), text.size()));
    // Service blocks are not file data and are not counted.
    ASSERT_TRUE(writer.addService("CMT", {}, text.data(), 4096));
    ASSERT_TRUE(writer.addBytes(FileEntry("b.exe"), code.data(), code.size()));
    ASSERT_TRUE(writer.finish());

    const std::vector<uint64_t>& counts = progress.counts;
    ASSERT_FALSE(counts.empty());
    for (size_t n = 1; n < counts.size(); n++) ASSERT_LE(counts[n - 1], counts[n]) << "report " << n;
    EXPECT_EQ(counts.back(), total);
    // The first entry is complete before the second one's bytes are counted.
    EXPECT_NE(std::find(counts.begin(), counts.end(), uint64_t(text.size())), counts.end());
    // Reports about every 64 KB; the per-entry coder judges a 64 KB sample before it codes.
    EXPECT_LE(LargestStep(counts), 2u * 65536 + 4096) << counts.size() << " reports";
  }
}

}  // namespace
}  // namespace qiz
