// Archives whose entries are packed in PPM blocks, extracted by the extractor.
#include <gtest/gtest.h>

#include <filesystem>

#include "extract/extractor.h"
#include "pack/choosing_entry_coder.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/ppm_test_data.h"
#include "tests/support/sample_data.h"

namespace qiz {
namespace {

using testing::FileEntry;
using testing::MemoryArchive;
using testing::ReadFile;
using testing::RecordingInterface;
using testing::ScratchFolder;
using testing::WriteFile;

class PpmArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StartSession(ui);
    std::filesystem::create_directories(scratch / "out/");
  }

  int32_t Extract(const std::vector<uint8_t>& bytes) {
    WriteFile(scratch / "a.qiz", bytes);
    ExtractOptions options;
    options.command = 'X';
    options.masks.Append("*", nullptr);
    options.archiveNames.Append((scratch / "a.qiz").c_str(), nullptr);
    snprintf(options.destFolder, sizeof options.destFolder, "%s", (scratch / "out/").c_str());
    Extractor extractor(Session());
    extractor.Run(options);
    return testing::ExitCodeNow();
  }

  RecordingInterface ui;
  ScratchFolder scratch;
};

TEST_F(PpmArchiveTest, SolidAndPlainArchivesExtract) {
  std::vector<std::vector<uint8_t>> files = {MakeTextLike(70000, 1), MakeTextLike(30000, 2), {},
                                             MakeNoise(5000, 3), MakeTextLike(100, 4)};
  for (bool solid : {false, true}) {
    for (int level : {1, 3, 5}) {
      SCOPED_TRACE(std::string(solid ? "solid" : "plain") + " level " + std::to_string(level));
      PackOptions options;
      options.level = level;
      options.method = PackMethod::Ppm;
      options.solid = solid;
      MemoryArchive archive(options);
      ASSERT_TRUE(archive.writer.begin());
      for (size_t i = 0; i < files.size(); ++i)
        ASSERT_TRUE(archive.writer.addBytes(FileEntry("f" + std::to_string(i) + ".txt"), files[i].data(),
                                            files[i].size()));
      ASSERT_TRUE(archive.writer.finish());
      EXPECT_LT(archive.bytes.size(), 50000u);  // the 100 KB of text are packed, not stored
      EXPECT_EQ(Extract(archive.bytes), 0) << ui.allLines();
      for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(ReadFile(scratch / ("out/f" + std::to_string(i) + ".txt")), files[i]) << i;
      std::filesystem::remove_all(scratch / "out/");
      std::filesystem::create_directories(scratch / "out/");
    }
  }
}

// At the best level a solid run's models declare the heap the run's bytes need: an installer of
// a few KB of text asks the decoder for 1 MB, not a heap sized for an assumed long run. A small
// first entry opens a provisional model of a few MB; the megabyte behind it gets a model of its
// own, sized as for the megabyte alone. Every archive extracts.
TEST_F(PpmArchiveTest, SolidRunsDeclareTheHeapTheirBytesNeed) {
  const std::vector<std::vector<uint8_t>> readmes = {MakeTextLike(2500, 61), MakeTextLike(3000, 62),
                                                     MakeTextLike(1500, 63)};
  const std::vector<std::vector<uint8_t>> smallThenBig = {MakeTextLike(4000, 64), MakeTextLike(1 << 20, 65)};
  PackOptions plain;
  plain.level = 5;
  plain.method = PackMethod::Ppm;
  MemoryArchive alone(plain);
  ASSERT_TRUE(alone.writer.begin());
  ASSERT_TRUE(alone.writer.addBytes(FileEntry("big"), smallThenBig[1].data(), smallThenBig[1].size()));
  ASSERT_TRUE(alone.writer.finish());
  ASSERT_EQ(testing::DeclaredPpmHeapsMb(alone.bytes).size(), 1u);
  const uint32_t bigMb = testing::DeclaredPpmHeapsMb(alone.bytes)[0];
  EXPECT_GE(bigMb, 2u);
  const struct {
    const char* name;
    const std::vector<std::vector<uint8_t>>& files;
    bool told;
    std::vector<uint32_t> minHeapsMb, maxHeapsMb;  // of each model the run opens
  } cases[] = {
      {"a few KB, told", readmes, true, {1}, {1}},
      {"a few KB, not told", readmes, false, {1}, {1}},
      {"a small entry before 1 MB, told", smallThenBig, true, {1, bigMb - 1}, {4, bigMb + 1}},
      // Each entry's own size is known: the megabyte's model is sized for it all the same.
      {"a small entry before 1 MB, not told", smallThenBig, false, {1, bigMb - 1}, {4, bigMb + 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackOptions options;
    options.level = 5;
    options.method = PackMethod::Ppm;
    options.solid = true;
    MemoryArchive archive(options);
    uint64_t total = 0;
    for (const std::vector<uint8_t>& file : c.files) total += file.size();
    if (c.told) archive.writer.setFileBytesToCome(total);
    ASSERT_TRUE(archive.writer.begin());
    for (size_t i = 0; i < c.files.size(); ++i)
      ASSERT_TRUE(archive.writer.addBytes(FileEntry("f" + std::to_string(i)), c.files[i].data(), c.files[i].size()));
    ASSERT_TRUE(archive.writer.finish());
    const std::vector<uint32_t> heaps = testing::DeclaredPpmHeapsMb(archive.bytes);
    ASSERT_EQ(heaps.size(), c.minHeapsMb.size());
    for (size_t k = 0; k < heaps.size(); ++k) {
      EXPECT_GE(heaps[k], c.minHeapsMb[k]) << k;
      EXPECT_LE(heaps[k], c.maxHeapsMb[k]) << k;
    }
    EXPECT_EQ(Extract(archive.bytes), 0) << ui.allLines();
    for (size_t i = 0; i < c.files.size(); ++i)
      EXPECT_EQ(ReadFile(scratch / ("out/f" + std::to_string(i))), c.files[i]) << i;
    std::filesystem::remove_all(scratch / "out/");
    std::filesystem::create_directories(scratch / "out/");
  }
}

// Whether the packed data of each entry starts with a PPM block (the block flag in the first
// byte) or an LZ block.
std::string BlockKinds(const MemoryArchive& archive, size_t entries) {
  std::string kinds;
  const std::vector<int64_t>& offsets = archive.writer.blockOffsets();
  for (size_t k = 1; k <= entries; ++k) {
    const size_t at = size_t(offsets[k]);
    const size_t headSize = archive.bytes[at + 5] | archive.bytes[at + 6] << 8;
    kinds += (archive.bytes[at + headSize] & 0x80) ? 'P' : 'L';
  }
  return kinds;
}

// The default method picks PPM or LZ per entry. In a solid run the order below makes every
// hand-over happen: LZ (with a delta filter) to PPM, PPM to the LZ state continued across it
// (whose filter numbering must still match the decoder's), LZ to the continued model whose text
// repeats an earlier PPM entry across LZ bytes it never saw, an empty entry, and noise too small
// to judge: both stay with the method before them in a solid run, the noise goes to LZ on its own.
// (An empty entry is still coded: its end-of-entry code.)
TEST_F(PpmArchiveTest, ChosenMethodsHandOverInsideSolidRuns) {
  const std::vector<uint8_t> text = MakeTextLike(60000, 7);
  std::vector<std::vector<uint8_t>> files = {test::SampleAudio(80000, 8), text, test::SampleAudio(80000, 9),
                                             text, {}, MakeTextLike(20000, 10), MakeNoise(4000, 11),
                                             test::SampleAudio(80000, 8)};
  size_t sizes[2][3] = {};
  for (bool solid : {false, true}) {
    for (PackMethod method : {PackMethod::Auto, PackMethod::Lz, PackMethod::Ppm}) {
      SCOPED_TRACE(std::string(solid ? "solid" : "plain") + " method " + std::to_string(int(method)));
      PackOptions options;
      options.level = 3;
      options.method = method;
      options.solid = solid;
      MemoryArchive archive(options);
      ASSERT_TRUE(archive.writer.begin());
      for (size_t i = 0; i < files.size(); ++i)
        ASSERT_TRUE(archive.writer.addBytes(FileEntry("f" + std::to_string(i)), files[i].data(), files[i].size()));
      ASSERT_TRUE(archive.writer.finish());
      sizes[solid][int(method)] = archive.bytes.size();
      // The empty entry stays with the method before it in a solid run.
      const char* expected = method == PackMethod::Lz    ? "LLLLLLLL"
                             : method == PackMethod::Ppm ? "PPPPPPPP"
                             : solid                     ? "LPLPPPPL"
                                                         : "LPLPLPLL";
      EXPECT_EQ(BlockKinds(archive, files.size()), expected);
      EXPECT_EQ(Extract(archive.bytes), 0) << ui.allLines();
      for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(ReadFile(scratch / ("out/f" + std::to_string(i))), files[i]) << i;
      std::filesystem::remove_all(scratch / "out/");
      std::filesystem::create_directories(scratch / "out/");
    }
  }
  // Entry by entry, the choice beats either method alone.
  EXPECT_LT(sizes[0][int(PackMethod::Auto)], sizes[0][int(PackMethod::Lz)]);
  EXPECT_LT(sizes[0][int(PackMethod::Auto)], sizes[0][int(PackMethod::Ppm)]);
}

// In a solid run an LZ entry copies from the bytes a PPM entry put into the window before it:
// text repeated after a stretch of noise (which sends the entry to LZ) costs a few matches,
// where the same entries packed apart code the text again.
TEST_F(PpmArchiveTest, SolidLzEntriesReachIntoPpmEntries) {
  const std::vector<uint8_t> text = MakeTextLike(60000, 12);
  std::vector<uint8_t> mixed = MakeNoise(ChoiceSampleSize, 13);
  mixed.insert(mixed.end(), text.begin(), text.end());
  const std::vector<std::vector<uint8_t>> files = {text, mixed};
  size_t sizes[2] = {};
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "plain");
    PackOptions options;
    options.level = 5;
    options.solid = solid;
    MemoryArchive archive(options);
    ASSERT_TRUE(archive.writer.begin());
    for (size_t i = 0; i < files.size(); ++i)
      ASSERT_TRUE(archive.writer.addBytes(FileEntry("f" + std::to_string(i)), files[i].data(), files[i].size()));
    ASSERT_TRUE(archive.writer.finish());
    sizes[solid] = archive.bytes.size();
    EXPECT_EQ(BlockKinds(archive, files.size()), "PL");
    EXPECT_EQ(Extract(archive.bytes), 0) << ui.allLines();
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadFile(scratch / ("out/f" + std::to_string(i))), files[i]) << i;
    std::filesystem::remove_all(scratch / "out/");
    std::filesystem::create_directories(scratch / "out/");
  }
  const size_t textAlone = LzEncoder::Pack(text.data(), text.size()).size();
  EXPECT_GT(sizes[0], sizes[1] + textAlone / 2);
}

}  // namespace
}  // namespace qiz
