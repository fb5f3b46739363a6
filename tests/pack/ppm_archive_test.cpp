// Archives whose entries are packed in PPM blocks, extracted by the extractor.
#include <gtest/gtest.h>

#include <filesystem>

#include "extract/extractor.h"
#include "pack/ppm_encoder.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/ppm_test_data.h"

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
    RegisterEntryCoderFactory(MakePpmEntryCoder);
  }
  void TearDown() override { RegisterEntryCoderFactory(nullptr); }

  int32_t Extract(const std::vector<uint8_t>& bytes) {
    WriteFile(scratch / "a.qiz", bytes);
    ExtractOptions options;
    options.command = 'X';
    options.masks.Append("*", nullptr);
    options.archiveNames.Append((scratch / "a.qiz").c_str(), nullptr);
    snprintf(options.destFolder, sizeof options.destFolder, "%s", (scratch / "out/").c_str());
    Extractor extractor;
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

}  // namespace
}  // namespace qiz
