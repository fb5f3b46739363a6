// Multi-volume archives written by our writer and extracted across their volume files: sets of
// 2, 3 and 12 volumes in both naming schemes, plain, solid, packed and encrypted; split points
// inside packed data and exactly at the end of an entry; a missing volume and a damaged part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "crypto/crc32.h"
#include "extract/extractor.h"
#include "extract/service_data.h"
#include "pack/volume_outputs.h"
#include "platform/error_state.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/extract_runner.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::FileEntry;
using testing::ReadFile;
using testing::ScratchFolder;

// Answers the next-volume prompt from a script and records the names it was shown.
class VolumePromptInterface : public testing::RecordingInterface {
 public:
  int32_t nextVolumePrompt(char* volumeName) override {
    asked.push_back(volumeName);
    if (beforeAnswer) beforeAnswer();
    if (answers.empty()) return 0;
    std::string answer = answers.front();
    answers.erase(answers.begin());
    if (answer == "-") return 0;
    if (!answer.empty()) snprintf(volumeName, MaxPathSize, "%s", answer.c_str());
    return 1;
  }
  std::vector<std::string> asked;
  std::vector<std::string> answers;  // "" keeps the name, "-" cancels; none left: cancel
  void (*beforeAnswer)() = nullptr;
};

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 23);
  }
  return out;
}

// Text that packs, but not to nothing.
std::vector<uint8_t> Text(size_t size, uint32_t seed) {
  static const char* words[] = {"volume ", "archive ", "entry ", "split ", "packed ", "data\n", "of ", "the "};
  std::vector<uint8_t> out;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    const char* w = words[(seed >> 16) % 8];
    out.insert(out.end(), w, w + strlen(w));
    if ((seed >> 8) % 7 == 0) out.push_back(uint8_t('0' + (seed >> 4) % 10));
  }
  out.resize(size);
  return out;
}

struct Content {
  std::vector<uint8_t> big = Noise(9000, 1);
  std::vector<uint8_t> text = Text(20000, 2);
  std::vector<uint8_t> small = testing::Bytes("small file");
};

class VolumeSet : public ::testing::Test {
 protected:
  void SetUp() override { testing::StartSession(ui); }

  // Writes the content as a volume set under `name`; returns the volume names.
  std::vector<std::string> Write(const PackOptions& options, const std::string& name, int* count = nullptr) {
    const std::string first = FirstVolumeName(scratch / name, options.newNumbering);
    FileVolumeOutputs volumes(first, options.newNumbering);
    ArchiveWriter writer(options, OpenFileOutput(first));
    writer.setVolumeOutputs(&volumes);
    EXPECT_TRUE(writer.begin());
    EXPECT_TRUE(writer.addBytes(FileEntry("big.bin"), content.big.data(), content.big.size()));
    EXPECT_TRUE(writer.addDirectory(FileEntry("docs")));
    EXPECT_TRUE(writer.addBytes(FileEntry("docs\\text.txt"), content.text.data(), content.text.size()));
    EXPECT_TRUE(writer.addBytes(FileEntry("small.txt"), content.small.data(), content.small.size()));
    EXPECT_TRUE(writer.finish());
    if (count) *count = writer.volumeCount();
    return volumes.names();
  }

  // Extracts (or tests) from the first volume; returns the exit code.
  int32_t Extract(const std::string& first, const std::string& password = "", char command = 'X') {
    testing::StartSession(ui);
    ui.lines.clear();
    ui.errors.clear();
    fs::remove_all(out());
    fs::create_directories(out());
    return testing::ExtractAll(first, out(), password, command);
  }

  void ExpectContent() {
    EXPECT_EQ(ReadFile(out() + "big.bin"), content.big);
    EXPECT_EQ(ReadFile(out() + "docs/text.txt"), content.text);
    EXPECT_EQ(ReadFile(out() + "small.txt"), content.small);
  }

  std::string out() const { return scratch / "out/"; }

  VolumePromptInterface ui;
  ScratchFolder scratch;
  Content content;
};

TEST_F(VolumeSet, RoundTripsAcrossSchemesModesAndVolumeCounts) {
  struct Case {
    const char* label;
    int level;
    bool solid;
    bool encrypt;
    bool encryptHeaders;
    bool oldNaming;
    int64_t volumeSize;
    int volumes;  // expected count
  } cases[] = {
      {"stored, 2 volumes", 0, false, false, false, false, 20000, 2},
      {"stored, 3 volumes, old naming", 0, false, false, false, true, 12000, 3},
      {"stored, 12 volumes", 0, false, false, false, false, 2700, 12},
      {"stored, 12 volumes, old naming", 0, false, false, false, true, 2700, 12},
      {"packed, 2 volumes", 3, false, false, false, false, 9000, 2},
      {"packed solid, 3 volumes", 3, true, false, false, false, 4500, 3},
      {"packed solid, 12 volumes, old naming", 3, true, false, false, true, 1180, 12},
      {"encrypted stored, 3 volumes", 0, false, true, false, false, 12000, 3},
      {"encrypted packed solid, 12 volumes", 3, true, true, false, true, 1200, 12},
      {"encrypted headers, packed, 3 volumes", 3, false, true, true, false, 4500, 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PackOptions options;
    options.level = c.level;
    options.method = PackMethod::Lz;
    options.solid = c.solid;
    options.newNumbering = !c.oldNaming;
    options.volumeSize = c.volumeSize;
    if (c.encrypt) options.password = "volume secret";
    options.encryptHeaders = c.encryptHeaders;
    const std::string stem = std::string("set") + char('a' + n++);  // no digit: part1 is added
    const std::string name = stem + ".qiz";
    int count = 0;
    std::vector<std::string> names = Write(options, name, &count);
    ASSERT_EQ(count, c.volumes);
    ASSERT_EQ(names.size(), size_t(c.volumes));
    if (c.oldNaming) {
      EXPECT_EQ(names[0], scratch / name);
      EXPECT_EQ(names[1], scratch / (stem + ".q00"));
    } else {
      EXPECT_EQ(names[1], scratch / (stem + ".part2.qiz"));
    }
    for (const std::string& v : names) EXPECT_LE(int64_t(fs::file_size(v)), c.volumeSize) << v;

    ASSERT_EQ(Extract(names[0], options.password), 0) << ui.allLines();
    ExpectContent();
    // Every following volume is announced in the log, in order.
    for (size_t k = 1; k < names.size(); k++)
      EXPECT_TRUE(ui.hasLine("Extracting from " + fs::path(names[k]).filename().string())) << names[k];
    EXPECT_TRUE(ui.asked.empty());
  }
}

// The progress counts against the whole set: it never falls back when the next volume begins,
// and it is not full before the last of four volumes is read.
TEST_F(VolumeSet, ProgressCountsTheWholeSet) {
  class ProgressInterface : public VolumePromptInterface {
   public:
    void showProgress(uint32_t percent) override { events.push_back(int(percent)); }
    void logLine(const char* text, bool error) override {
      VolumePromptInterface::logLine(text, error);
      if (strncmp(text, "Extracting from", 15) == 0) events.push_back(-1);
    }
    std::vector<int> events;  // percentages, -1 where the next volume began
  };
  for (bool oldNaming : {false, true}) {
    PackOptions options;
    options.volumeSize = 8000;
    options.newNumbering = !oldNaming;
    // Files smaller than a volume, so that progress is shown inside every volume.
    const std::string first = FirstVolumeName(scratch / (oldNaming ? "progressb.qiz" : "progressa.qiz"), !oldNaming);
    FileVolumeOutputs volumes(first, !oldNaming);
    ArchiveWriter writer(options, OpenFileOutput(first));
    writer.setVolumeOutputs(&volumes);
    ASSERT_TRUE(writer.begin());
    const std::vector<uint8_t> part = Noise(1900, 3);
    for (int i = 0; i < 15; i++) {
      ASSERT_TRUE(writer.addBytes(FileEntry("f" + std::to_string(i) + ".bin"), part.data(), part.size()));
    }
    ASSERT_TRUE(writer.finish());
    ASSERT_EQ(writer.volumeCount(), 4) << oldNaming;
    const std::vector<std::string> names = volumes.names();
    fs::remove_all(out());
    fs::create_directories(out());
    ProgressInterface progress;
    testing::StartSession(progress);
    ExtractOptions extract;
    extract.masks.Append("*", nullptr);
    extract.archiveNames.Append(names[0].c_str(), nullptr);
    snprintf(extract.destFolder, sizeof extract.destFolder, "%s", out().c_str());
    Extractor extractor(Session());
    extractor.Run(extract);
    EXPECT_EQ(testing::ExitCodeNow(), 0) << progress.allLines();
    std::string shown;
    for (int e : progress.events) shown += std::to_string(e) + " ";
    int last = 0, volume = 1;
    for (int e : progress.events) {
      if (e < 0) {
        volume++;
        continue;
      }
      EXPECT_GE(e, last) << oldNaming << ": fell back in volume " << volume << ": " << shown;
      if (volume < 4) {
        EXPECT_LE(e, 80) << oldNaming << ": full before the last volume: " << shown;
      }
      last = e;
    }
    EXPECT_EQ(volume, 4) << oldNaming << ": " << shown;
    EXPECT_GE(last, 90) << oldNaming << ": " << shown;
  }
}

// "File i of n" beside the progress counts the files of the whole set (folders and the parts
// that continue a file are no files of their own); with encrypted headers the count is not taken
// and the name is shown alone.
TEST_F(VolumeSet, CurrentFileCountsTheFilesOfTheWholeSet) {
  class FileInterface : public VolumePromptInterface {
   public:
    void showCurrentFile(const char* text) override { shown.push_back(text); }
    std::vector<std::string> shown;
  };
  struct Case {
    bool newNumbering;
    bool encryptHeaders;
    const char* prefix;
  };
  for (const Case& c : {Case{true, false, "File %d of 3: "}, Case{false, false, "File %d of 3: "},
                        Case{true, true, "Extracting "}}) {
    SCOPED_TRACE(::testing::Message() << "new numbering " << c.newNumbering << ", headers " << c.encryptHeaders);
    PackOptions options;
    options.volumeSize = 8000;
    options.newNumbering = c.newNumbering;
    options.encryptHeaders = c.encryptHeaders;
    if (c.encryptHeaders) options.password = "set";
    int volumes = 0;
    const std::vector<std::string> names =
        Write(options, c.newNumbering ? "count-a.qiz" : "count-b.qiz", &volumes);
    ASSERT_GE(volumes, 3);
    FileInterface files;
    testing::StartSession(files);
    fs::remove_all(out());
    fs::create_directories(out());
    EXPECT_EQ(testing::ExtractAll(names[0], out(), c.encryptHeaders ? "set" : ""), 0) << files.allLines();
    ASSERT_EQ(files.shown.size(), 3u);
    for (int i = 0; i < 3; i++) {
      char prefix[64];
      snprintf(prefix, sizeof prefix, c.prefix, i + 1);
      EXPECT_EQ(files.shown[size_t(i)].rfind(prefix, 0), 0u) << files.shown[size_t(i)];
    }
    EXPECT_NE(files.shown[0].find("big.bin"), std::string::npos);
  }
}

TEST_F(VolumeSet, EntryEndingExactlyAtTheVolumeEndContinuesThroughTheEndBlock) {
  // Measure where the second entry's header starts in a single-volume archive and end the first
  // volume right there, behind room for its end block: big.bin's data fills the volume exactly.
  PackOptions single;
  testing::MemoryArchive probe(single);
  ASSERT_TRUE(probe.writer.begin());
  ASSERT_TRUE(probe.writer.addBytes(FileEntry("big.bin"), content.big.data(), content.big.size()));
  ASSERT_TRUE(probe.writer.addDirectory(FileEntry("docs")));
  const int64_t secondHeader = probe.writer.blockOffsets()[2];
  ASSERT_TRUE(probe.writer.finish());

  PackOptions options;
  options.volumeSize = secondHeader + BlockHeadSize;
  std::vector<std::string> names = Write(options, "edge.qiz");
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(int64_t(fs::file_size(names[0])), options.volumeSize);

  ArchiveReader reader(Session());
  ASSERT_TRUE(reader.OpenAndRecognize(names[0].c_str(), nullptr));
  ASSERT_TRUE(reader.FindBlock(FileBlock));
  EXPECT_EQ(reader.entryHead.flags & (ContinuedInNext | ContinuedFromPrevious), 0) << "big.bin is whole";
  reader.SkipToNextBlock();
  ASSERT_TRUE(reader.ReadBlockHeader());
  EXPECT_EQ(reader.lastBlockKind, EndBlock);
  EXPECT_TRUE(reader.endHead.flags & EndNextVolume);
  reader.Close();

  ASSERT_EQ(Extract(names[0]), 0) << ui.allLines();
  ExpectContent();
}

TEST_F(VolumeSet, SplitPartsCarryTheirOwnSizesAndPackedCrc) {
  PackOptions options;
  options.volumeSize = 4000;
  std::vector<std::string> names = Write(options, "parts.qiz");
  ASSERT_GE(names.size(), 3u);
  // big.bin (9000 bytes stored) starts in the first volume and runs through at least two more.
  int64_t packedTotal = 0;
  for (size_t k = 0; k < 3; k++) {
    ArchiveReader reader(Session());
    ASSERT_TRUE(reader.OpenAndRecognize(names[k].c_str(), nullptr));
    ASSERT_TRUE(reader.FindBlock(FileBlock));
    EntryHead& e = reader.entryHead;
    EXPECT_STREQ(e.entryName, "big.bin");
    EXPECT_EQ((e.flags & ContinuedFromPrevious) != 0, k > 0);
    EXPECT_EQ(e.unpackedSize64, int64_t(content.big.size())) << "every part names the whole size";
    packedTotal += e.packedSize64;
    if (e.flags & ContinuedInNext) {
      std::vector<uint8_t> part(size_t(e.packedSize64));
      reader.Seek(reader.followingBlockPos - e.packedSize64, SeekFromStart);
      ASSERT_EQ(reader.Read(part.data(), uint32_t(part.size())), int32_t(part.size()));
      EXPECT_EQ(e.dataCrc, Crc32(part.data(), part.size())) << "part " << k;
    } else {
      EXPECT_EQ(e.dataCrc, Crc32(content.big.data(), content.big.size())) << "last part";
    }
  }
  EXPECT_EQ(packedTotal, int64_t(content.big.size()));
}

// The missing volume, answered in different ways. The middle volume of three is moved away
// before extraction; `restore` brings it back from inside the prompt.
std::string movedFrom, movedTo;
void RestoreVolume() { fs::rename(movedTo, movedFrom); }

TEST_F(VolumeSet, MissingMiddleVolume) {
  PackOptions options;
  options.volumeSize = 12000;
  std::vector<std::string> names = Write(options, "gap.qiz");
  ASSERT_EQ(names.size(), 3u);
  fs::create_directories(scratch / "moved");
  const std::string moved = scratch / "moved/gap.part2.qiz";
  struct Case {
    const char* label;
    std::vector<std::string> answers;
    bool restoreInPrompt;
    size_t prompts;
    bool complete;
  } cases[] = {
      {"cancelled", {"-"}, false, 1, false},
      {"found after the prompt", {""}, true, 1, true},
      // The volume after the one typed is looked for in that folder and beside the first volume,
      // where it is.
      {"name typed in the prompt", {moved}, false, 1, true},
      {"asked again until cancelled", {"", ""}, false, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    movedFrom = names[1];
    movedTo = moved;
    fs::rename(movedFrom, movedTo);
    ui.asked.clear();
    ui.answers = c.answers;
    ui.beforeAnswer = c.restoreInPrompt ? RestoreVolume : nullptr;

    int32_t code = Extract(names[0]);
    ASSERT_EQ(ui.asked.size(), c.prompts) << ui.allLines();
    EXPECT_EQ(ui.asked[0], names[1]);
    if (c.complete) {
      EXPECT_EQ(code, 0) << ui.allLines();
      ExpectContent();
      EXPECT_FALSE(ui.hasError("The required volume is absent"));
    } else {
      EXPECT_NE(code, 0) << "not reported as success";
      EXPECT_TRUE(ui.hasError("The required volume is absent")) << ui.allLines();
      EXPECT_EQ(ReadFile(out() + "big.bin"), content.big) << "entries before the gap are whole";
      EXPECT_FALSE(fs::exists(out() + "docs/text.txt")) << "the partial file is removed";
      EXPECT_FALSE(fs::exists(out() + "small.txt")) << "the walk stops";
    }
    if (!fs::exists(movedFrom)) fs::rename(movedTo, movedFrom);
  }
}

// Parts 2 and 3 of a set of four moved to other folders: each is asked for once, under the name
// in the folder of the volume before (part 3 in the folder typed for part 2), and part 4, back
// beside the first volume, is found there without a question.
TEST_F(VolumeSet, FollowingVolumesAreLookedForBesideTheFirstToo) {
  PackOptions options;
  options.volumeSize = 9000;
  std::vector<std::string> names = Write(options, "four.qiz");
  ASSERT_EQ(names.size(), 4u);
  fs::create_directories(scratch / "two");
  fs::create_directories(scratch / "three");
  const std::string two = scratch / "two/four.part2.qiz", three = scratch / "three/four.part3.qiz";
  fs::rename(names[1], two);
  fs::rename(names[2], three);
  ui.answers = {two, three};
  EXPECT_EQ(Extract(names[0]), 0) << ui.allLines();
  ExpectContent();
  ASSERT_EQ(ui.asked.size(), 2u) << ui.allLines();
  EXPECT_EQ(ui.asked[0], names[1]);
  EXPECT_EQ(ui.asked[1], scratch / "two/four.part3.qiz");
}

TEST_F(VolumeSet, DamagedPartIsReportedByItsPackedCrc) {
  PackOptions options;
  options.volumeSize = 12000;
  std::vector<std::string> names = Write(options, "damaged.qiz");
  ASSERT_EQ(names.size(), 3u);
  // The first part of docs/text.txt ends the first volume; one byte of it is changed.
  std::vector<uint8_t> first = ReadFile(names[0]);
  first[first.size() - BlockHeadSize - 10] ^= 0x40;
  testing::WriteFile(names[0], first);

  EXPECT_EQ(Extract(names[0]), int32_t(ExitCode::BadData));
  // One report for the part, one for the entry's data.
  ASSERT_EQ(ui.errors.size(), 2u) << ui.allLines();
  EXPECT_NE(ui.errors[0].find("Packed data CRC failed in docs"), std::string::npos) << ui.errors[0];
  EXPECT_NE(ui.errors[1].find("CRC failed in docs"), std::string::npos) << ui.errors[1];
  EXPECT_EQ(ui.errors[1].find("Packed"), std::string::npos) << ui.errors[1];
  EXPECT_FALSE(fs::exists(out() + "docs/text.txt"));
  EXPECT_EQ(ReadFile(out() + "small.txt"), content.small) << "the walk goes on";
}

TEST_F(VolumeSet, ServiceBlockSplitAcrossVolumes) {
  // A stream block larger than a volume: its data is read across the volumes by the service-data
  // reader, and the extraction (which passes streams over here) walks on behind it.
  const std::vector<uint8_t> stream = Noise(7000, 9);
  PackOptions options;
  options.volumeSize = 3000;
  const std::string first = FirstVolumeName(scratch / "stm.qiz", true);
  FileVolumeOutputs volumes(first, true);
  {
    ArchiveWriter writer(options, OpenFileOutput(first));
    writer.setVolumeOutputs(&volumes);
    writer.attachService("small.txt", "STM", {':', 0, 's', 0}, stream);
    ASSERT_TRUE(writer.begin());
    ASSERT_TRUE(writer.addBytes(FileEntry("small.txt"), content.small.data(), content.small.size()));
    ASSERT_TRUE(writer.addBytes(FileEntry("after.txt"), "after", 5));
    ASSERT_TRUE(writer.finish());
  }
  ASSERT_GE(volumes.names().size(), 3u);

  ArchiveReader reader(Session());
  ASSERT_TRUE(reader.OpenAndRecognize(first.c_str(), nullptr));
  ASSERT_TRUE(reader.FindBlock(ServiceBlock));
  EXPECT_TRUE(reader.serviceHead.flags & ContinuedInNext);
  DynArray<uint8_t> data;
  ASSERT_TRUE(ReadServiceData(reader, &data, nullptr)) << ui.allLines();
  EXPECT_EQ(std::vector<uint8_t>(data.data(), data.data() + data.count), stream);
  EXPECT_TRUE(ui.errors.empty()) << ui.allLines();
  reader.Close();

  ASSERT_EQ(Extract(first), 0) << ui.allLines();
  EXPECT_EQ(ReadFile(out() + "small.txt"), content.small);
  EXPECT_EQ(ReadFile(out() + "after.txt"), testing::Bytes("after"));
}

TEST_F(VolumeSet, CommentLargerThanAVolumeStaysWholeInTheFirst) {
  // An installer reads its script from the first part before anything is shown: a comment that
  // does not fit a volume makes the first volume larger instead of continuing in the second.
  const std::vector<uint8_t> comment = Noise(7000, 5);
  PackOptions options;
  options.level = 0;
  options.volumeSize = 3000;
  const std::string first = FirstVolumeName(scratch / "cmt.qiz", true);
  FileVolumeOutputs volumes(first, true);
  {
    ArchiveWriter writer(options, OpenFileOutput(first));
    writer.setVolumeOutputs(&volumes);
    ASSERT_TRUE(writer.begin());
    ASSERT_TRUE(writer.addService("CMT", {}, comment.data(), comment.size()));
    ASSERT_TRUE(writer.addBytes(FileEntry("big.bin"), content.big.data(), content.big.size()));
    ASSERT_TRUE(writer.finish());
  }
  const std::vector<std::string> names = volumes.names();
  ASSERT_GE(names.size(), 3u);
  EXPECT_GT(fs::file_size(names[0]), comment.size());

  // The first part alone gives the whole comment without asking for another part.
  const std::string kept = scratch / "kept";
  fs::rename(names[1], kept);
  ArchiveReader reader(Session());
  ASSERT_TRUE(reader.OpenAndRecognize(first.c_str(), nullptr));
  DynArray<uint8_t> text;
  ASSERT_TRUE(ReadArchiveComment(reader, text)) << ui.allLines();
  EXPECT_EQ(std::vector<uint8_t>(text.data(), text.data() + text.count), comment);
  EXPECT_TRUE(ui.asked.empty());
  reader.Close();

  fs::rename(kept, names[1]);
  ASSERT_EQ(Extract(first), 0) << ui.allLines();
  EXPECT_EQ(ReadFile(out() + "big.bin"), content.big);
}

TEST_F(VolumeSet, NextVolumeStaysInTheFolderOfTheSet) {
  // A new-scheme set renamed to names without a number: the next volume is never looked for by
  // counting in the folder's number (set1 -> set2), where an unrelated archive waits.
  PackOptions options;
  options.volumeSize = 20000;
  std::vector<std::string> names = Write(options, "renamed.qiz");
  ASSERT_EQ(names.size(), 2u);
  fs::create_directories(scratch / "set1");
  fs::create_directories(scratch / "set2");
  fs::rename(names[0], scratch / "set1/a.qiz");
  fs::rename(names[1], scratch / "set1/a.q00");  // found under the old scheme's name
  {
    PackOptions plain;
    ArchiveWriter decoy(plain, OpenFileOutput(scratch / "set2/a.qiz"));
    ASSERT_TRUE(decoy.begin());
    ASSERT_TRUE(decoy.addBytes(FileEntry("decoy.txt"), "decoy", 5));
    ASSERT_TRUE(decoy.finish());
  }
  EXPECT_EQ(Extract(scratch / "set1/a.qiz"), 0) << ui.allLines();
  ExpectContent();
  EXPECT_FALSE(fs::exists(out() + "decoy.txt"));
  EXPECT_TRUE(ui.asked.empty());
}

TEST_F(VolumeSet, DamagedEncryptedHeaderInTheNextVolumeEndsTheWalk) {
  // The failed header closes the next volume; the walk stops there with an error instead of
  // asking the closed file for its position, which ended the process.
  PackOptions options;
  options.volumeSize = 20000;
  options.password = "pw";
  options.encryptHeaders = true;
  std::vector<std::string> names = Write(options, "sealed.qiz");
  ASSERT_EQ(names.size(), 2u);
  std::vector<uint8_t> second = ReadFile(names[1]);
  ASSERT_GT(second.size(), 40u);
  second[32] ^= 0x55;  // inside the first encrypted header, behind marker, main header and salt
  testing::WriteFile(names[1], second);
  for (char command : {'X', 'T'}) {
    SCOPED_TRACE(command);
    EXPECT_NE(Extract(names[0], "pw", command), 0) << ui.allLines();
    EXPECT_FALSE(fs::exists(out() + "docs/text.txt"));
  }
}

TEST_F(VolumeSet, ContinuationHeaderWithAbsurdPackedSizeEndsTheWalkWithAnError) {
  // The continuation of docs/text.txt opening the second volume claims a packed size with the
  // high word set (sizes are widened to 64 bits for the purpose, its check value stays right).
  // Wrapping past the sign, the next block lies before the header: the header is rejected, and
  // the reader must not seek to where it pointed (a fatal seek error ended the process), nor take
  // the rejected header as the continuation: the set ends there. Far beyond the volume's end, the
  // header stands: the part reads what the volume holds, the walk finds the volume's end and goes
  // on in the third volume with small.txt.
  struct Case {
    const char* label;
    uint32_t packSizeHigh;
    const char* mask;  // "*" decodes the split entry; "small.txt" walks past it (through the
                       // end block of the first volume)
    ExitCode code;
    bool smallArrives;
  };
  const Case cases[] = {
      {"wraps, decoded", 0xC0000000u, "*", ExitCode::BadData, false},
      {"wraps, passed over", 0xC0000000u, "small.txt", ExitCode::BadData, false},
      {"beyond the end, decoded", 0x7FFFFFFFu, "*", ExitCode::BadData, true},
      {"beyond the end, passed over", 0x7FFFFFFFu, "small.txt", ExitCode::Warning, true},
  };
  PackOptions options;
  options.volumeSize = 12000;
  const std::vector<std::string> names = Write(options, "absurd.qiz");
  ASSERT_EQ(names.size(), 3u);
  const std::vector<uint8_t> original = ReadFile(names[1]);
  const size_t at = 20;  // behind the marker and the main header
  ASSERT_GT(original.size(), at + 40);
  ASSERT_EQ(original[at + 2], FileBlock);
  const uint16_t flags = uint16_t(original[at + 3] | original[at + 4] << 8);
  ASSERT_TRUE(flags & ContinuedFromPrevious);
  ASSERT_FALSE(flags & LargeSizes);
  const uint16_t headerSize = uint16_t(original[at + 5] | original[at + 6] << 8);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> second = original;
    const uint16_t wideFlags = flags | LargeSizes;
    const uint16_t wideSize = uint16_t(headerSize + 8);
    second[at + 3] = uint8_t(wideFlags);
    second[at + 4] = uint8_t(wideFlags >> 8);
    second[at + 5] = uint8_t(wideSize);
    second[at + 6] = uint8_t(wideSize >> 8);
    // The high words follow the attributes, 32 bytes into the header.
    const uint8_t high[8] = {uint8_t(c.packSizeHigh), uint8_t(c.packSizeHigh >> 8), uint8_t(c.packSizeHigh >> 16),
                             uint8_t(c.packSizeHigh >> 24), 0, 0, 0, 0};
    second.insert(second.begin() + at + 32, high, high + 8);
    testing::FixHeaderCrc(second, at, wideSize);
    testing::WriteFile(names[1], second);

    testing::StartSession(ui);
    ui.lines.clear();
    ui.errors.clear();
    fs::remove_all(out());
    fs::create_directories(out());
    ExtractOptions extract;
    extract.command = 'X';
    extract.masks.Append(c.mask, nullptr);
    extract.archiveNames.Append(names[0].c_str(), nullptr);
    snprintf(extract.destFolder, sizeof extract.destFolder, "%s", out().c_str());
    Extractor extractor(Session());
    extractor.Run(extract);
    EXPECT_EQ(testing::ExitCodeNow(), int32_t(c.code)) << ui.allLines();
    EXPECT_FALSE(ui.errors.empty());
    EXPECT_FALSE(fs::exists(out() + "docs/text.txt"));
    if (c.smallArrives)
      EXPECT_EQ(ReadFile(out() + "small.txt"), content.small) << ui.allLines();
    else
      EXPECT_FALSE(fs::exists(out() + "small.txt")) << ui.allLines();
    EXPECT_TRUE(ui.asked.empty()) << "no volume beyond the set is looked for";
  }
}

// A set whose second volume is a copy of the first: the split entry finds no continuation, so
// its data ends early. It fails as damaged data and leaves no file padded to the declared size.
TEST_F(VolumeSet, SecondVolumeThatRepeatsTheFirstGivesNoPaddedFile) {
  for (int level : {0, 3}) {
    SCOPED_TRACE(level);
    PackOptions options;
    options.level = level;
    options.volumeSize = 4000;  // big.bin (9000 bytes of noise) spans three volumes
    std::vector<std::string> names = Write(options, "copy" + std::to_string(level) + ".qiz");
    ASSERT_GE(names.size(), 3u);
    fs::copy_file(names[0], names[1], fs::copy_options::overwrite_existing);
    EXPECT_EQ(Extract(names[0]), int32_t(ExitCode::BadData)) << ui.allLines();
    EXPECT_TRUE(ui.hasError("CRC failed in big.bin")) << ui.allLines();
    EXPECT_FALSE(fs::exists(out() + "big.bin")) << ui.allLines();
  }
}

TEST_F(VolumeSet, PartFromAnEarlierVolumeOrAnotherSetFailsTheEntry) {
  // A volume replaced by a copy of an earlier one, or by the same volume of another set made from
  // other contents of the same names and sizes: the entry split into it must fail as damaged
  // data, never come out short (a stored part ends where the copy's header says the entry
  // starts, and checks against that part's own CRC) or with another set's bytes. With volumes
  // of 4000 bytes big.bin runs through the first three; with 12000 docs/text.txt is split.
  struct Case {
    const char* label;
    int64_t volumeSize;
    size_t replaced;
    int from;  // the volume put in its place; -1: the same volume of the other set
    const char* broken;
  } cases[] = {
      {"first part of an entry again", 4000, 1, 0, "big.bin"},
      {"middle part of an entry again", 4000, 2, 1, "big.bin"},
      {"part of another set", 4000, 1, -1, "big.bin"},
      {"volume starting with another entry's part", 12000, 2, 1, "docs/text.txt"},
      {"another set's part of a later entry", 12000, 1, -1, "docs/text.txt"},
  };
  const Content ours = content;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PackOptions options;
    options.volumeSize = c.volumeSize;
    content.big = Noise(9000, 77);
    content.text = Text(20000, 78);
    const std::vector<std::string> others = Write(options, "other.qiz");
    content = ours;
    const std::vector<std::string> names = Write(options, "mixed.qiz");
    ASSERT_GE(names.size(), 3u);
    ASSERT_EQ(others.size(), names.size());
    testing::WriteFile(names[c.replaced], ReadFile(c.from < 0 ? others[c.replaced] : names[size_t(c.from)]));
    for (char command : {'X', 'T'}) {
      SCOPED_TRACE(command);
      EXPECT_EQ(Extract(names[0], "", command), int32_t(ExitCode::BadData)) << ui.allLines();
      if (command == 'X') {
        EXPECT_FALSE(fs::exists(out() + c.broken)) << "no short or mixed file is left";
        // Whatever else was written is whole.
        const std::pair<const char*, const std::vector<uint8_t>*> files[] = {
            {"big.bin", &content.big}, {"docs/text.txt", &content.text}, {"small.txt", &content.small}};
        for (const auto& f : files) {
          if (fs::exists(out() + f.first)) {
            EXPECT_EQ(ReadFile(out() + f.first), *f.second) << f.first;
          }
        }
      }
    }
  }
}

// Volumes that end between entries (stored entries that fill one volume each): the volume after
// an end block must start an entry the set has not read yet. A copy of an earlier volume put in
// its place reads as a sound volume; it is not the next one, so its entries are not extracted a
// second time, and the run ends as for a missing volume.
TEST_F(VolumeSet, CopyOfAnEarlierVolumeAfterAnEntryBoundaryIsNotReadAgain) {
  const std::vector<uint8_t> data[] = {Noise(3000, 21), Noise(3000, 22), Noise(3000, 23), Noise(3000, 24)};
  PackOptions options;
  options.level = 0;
  // One entry per volume: each volume ends right behind its entry's data and the end block.
  testing::MemoryArchive probe(options);
  ASSERT_TRUE(probe.writer.begin());
  ASSERT_TRUE(probe.writer.addBytes(FileEntry("part1.bin"), data[0].data(), data[0].size()));
  ASSERT_TRUE(probe.writer.addBytes(FileEntry("part2.bin"), data[1].data(), data[1].size()));
  const int64_t endBlock = probe.writer.blockOffsets()[2];  // where part1.bin's data ends
  ASSERT_TRUE(probe.writer.finish());
  options.volumeSize = endBlock + BlockHeadSize;

  const std::string first = FirstVolumeName(scratch / "bounds.qiz", options.newNumbering);
  FileVolumeOutputs volumes(first, options.newNumbering);
  ArchiveWriter writer(options, OpenFileOutput(first));
  writer.setVolumeOutputs(&volumes);
  ASSERT_TRUE(writer.begin());
  for (int k = 0; k < 4; k++) {
    const std::string name = "part" + std::to_string(k + 1) + ".bin";
    ASSERT_TRUE(writer.addBytes(FileEntry(name), data[k].data(), data[k].size()));
  }
  ASSERT_TRUE(writer.finish());
  const std::vector<std::string> names = volumes.names();
  ASSERT_EQ(names.size(), 4u);
  const std::vector<uint8_t> originals[] = {ReadFile(names[1]), ReadFile(names[2])};

  struct Case {
    const char* label;
    size_t replaced;
    size_t from;
    int wholeEntries;  // part1.bin ... part<n>.bin come out, nothing after them
  } cases[] = {
      {"second volume is the first again", 1, 0, 1},
      {"third volume is the second again", 2, 1, 2},
      {"third volume is the first again", 2, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::WriteFile(names[1], originals[0]);
    testing::WriteFile(names[2], originals[1]);
    testing::WriteFile(names[c.replaced], ReadFile(names[c.from]));
    for (char command : {'X', 'T'}) {
      SCOPED_TRACE(command);
      ui.asked.clear();
      ui.replaceAsked.clear();
      ui.replaceAnswers = {ReplaceYes, ReplaceYes};
      EXPECT_NE(Extract(names[0], "", command), 0) << ui.allLines();
      EXPECT_TRUE(ui.hasError("The required volume is absent")) << ui.allLines();
      EXPECT_TRUE(ui.replaceAsked.empty()) << "no entry of this run is met again";
      for (int k = 0; k < 4; k++) {
        const std::string name = "part" + std::to_string(k + 1) + ".bin";
        const size_t times = size_t(std::count_if(ui.lines.begin(), ui.lines.end(), [&](const std::string& line) {
          return line.find(name) != std::string::npos;
        }));
        EXPECT_EQ(times, k < c.wholeEntries ? 1u : 0u) << name << "\n" << ui.allLines();
        if (command != 'X') continue;
        if (k < c.wholeEntries) {
          EXPECT_EQ(ReadFile(out() + name), data[k]) << name;
        } else {
          EXPECT_FALSE(fs::exists(out() + name)) << name;
        }
      }
    }
  }
}

TEST_F(VolumeSet, FollowingFileThatIsNotAnArchiveEndsTheRun) {
  PackOptions options;
  options.volumeSize = 12000;
  std::vector<std::string> names = Write(options, "foreign.qiz");
  ASSERT_EQ(names.size(), 3u);
  testing::WriteFile(names[1], std::string(5000, 'x'));
  Extract(names[0]);
  EXPECT_EQ(StopCode(Session()), ExitCode::Fatal);
  EXPECT_TRUE(ui.hasError("The archive is either in unknown format or damaged")) << ui.allLines();
  EXPECT_EQ(ReadFile(out() + "big.bin"), content.big) << "the entry before the foreign file is kept";
  EXPECT_FALSE(fs::exists(out() + "docs/text.txt")) << "the entry split across the foreign file is removed";
}

}  // namespace
}  // namespace qiz
