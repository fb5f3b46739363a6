// Archives made to hurt the machine that extracts them: sizes that lie, streams that do not end,
// a run cancelled or a disk filled in the middle of an entry. Whatever happens, nothing outside
// the entry being written may be lost and no space is taken that the archive cannot back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "archive/packed_data_io.h"
#include "crypto/crc32.h"
#include "driver/sfx_session.h"
#include "extract/extractor.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/lz_stream_builder.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FileEntry;
using testing::MemoryArchive;
using testing::ReadFile;
using testing::RecordingInterface;
using testing::ScratchFolder;
using testing::WriteFile;

// Offsets inside a file header (behind the block's own 7 bytes).
constexpr size_t PackedSizeAt = 7;
constexpr size_t UnpackedSizeAt = 11;
constexpr size_t FileCrcAt = 16;

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[at + i] = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    data[i] = uint8_t(i % 64 < 40 ? 'a' + i % 7 : x >> 24);
  }
  return data;
}

// Front end that watches the output files while the extractor pumps messages: every file in the
// folder `watched` (the data is written under a temporary name there).
class WatchingInterface : public RecordingInterface {
 public:
  void pumpMessage() override {
    if (watched.empty()) return;
    std::error_code error;
    for (auto& e : std::filesystem::directory_iterator(watched, error)) {
      struct stat st;
      if (stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > largestSeen) largestSeen = st.st_size;
    }
  }
  std::string watched;
  int64_t largestSeen = -1;
};

class HostileArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StartSession(ui);
    fs::create_directories(out());
    // Messages are pumped (and the watcher runs) only after the first 100 ms of polling.
    PollUser(Session());
    usleep(150000);
  }

  std::string out() const { return scratch / "out/"; }

  int32_t Extract(const std::vector<uint8_t>& bytes, char command = 'X') {
    WriteFile(scratch / "a.qiz", bytes);
    return ExtractWritten(command);
  }
  // Extracts the archive already written to the scratch folder.
  int32_t ExtractWritten(char command = 'X') {
    ExtractOptions options;
    options.command = command;
    options.masks.Append("*", nullptr);
    std::string archive = scratch / "a.qiz";
    options.archiveNames.Append(archive.c_str(), nullptr);
    snprintf(options.destFolder, sizeof options.destFolder, "%s", out().c_str());
    Extractor extractor(Session());
    extractor.Run(options);
    return testing::ExitCodeNow();
  }

  WatchingInterface ui;
  ScratchFolder scratch;
};

// An entry whose stream holds far more than its header declares: decoding stops at the declared
// size, and with the check value of those bytes the entry extracts cleanly to exactly that size.
TEST_F(HostileArchive, OutputStopsAtTheDeclaredSize) {
  const std::vector<uint8_t> data = Pattern(300000);
  const uint32_t declared = 1000;
  struct Case {
    const char* name;
    int level;
    PackMethod method;
  } cases[] = {{"stored", 0, PackMethod::Auto}, {"lz", 3, PackMethod::Lz}, {"ppm", 2, PackMethod::Ppm}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackOptions options;
    options.level = c.level;
    options.method = c.method;
    MemoryArchive a(options);
    ASSERT_TRUE(a.writer.begin());
    ASSERT_TRUE(a.writer.addBytes(FileEntry("bomb.bin"), data.data(), data.size()));
    ASSERT_TRUE(a.writer.finish());
    const size_t at = size_t(a.writer.blockOffsets()[1]);
    Put32(a.bytes, at + UnpackedSizeAt, declared);
    Put32(a.bytes, at + FileCrcAt, Crc32(data.data(), declared));
    testing::FixHeaderCrc(a.bytes, at, size_t(a.bytes[at + 5] | a.bytes[at + 6] << 8));

    testing::StartSession(ui);
    EXPECT_EQ(Extract(a.bytes), 0) << ui.allLines();
    EXPECT_EQ(ReadFile(out() + "bomb.bin"), std::vector<uint8_t>(data.begin(), data.begin() + declared));
    testing::StartSession(ui);
    EXPECT_EQ(Extract(a.bytes, 'T'), 0) << ui.allLines();
    fs::remove(out() + "bomb.bin");
  }
}

// An entry whose data ends before its declared size, with the check value of the data it does
// hold: the size check fails it as damaged data, and the output (given the declared length in
// advance) is removed instead of kept with zero bytes behind the data.
TEST_F(HostileArchive, DataShorterThanDeclaredIsDamagedAndLeavesNoFile) {
  const std::vector<uint8_t> data = Pattern(5000);
  struct Case {
    const char* name;
    int level;
    PackMethod method;
    uint32_t declared;
  } cases[] = {{"stored", 0, PackMethod::Auto, 6000},
               {"lz", 3, PackMethod::Lz, 5001},
               {"ppm", 2, PackMethod::Ppm, 9000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackOptions options;
    options.level = c.level;
    options.method = c.method;
    MemoryArchive a(options);
    ASSERT_TRUE(a.writer.begin());
    ASSERT_TRUE(a.writer.addBytes(FileEntry("short.bin"), data.data(), data.size()));
    ASSERT_TRUE(a.writer.finish());
    const size_t at = size_t(a.writer.blockOffsets()[1]);
    Put32(a.bytes, at + UnpackedSizeAt, c.declared);
    testing::FixHeaderCrc(a.bytes, at, size_t(a.bytes[at + 5] | a.bytes[at + 6] << 8));

    for (char command : {'X', 'T'}) {
      testing::StartSession(ui);
      EXPECT_EQ(Extract(a.bytes, command), int32_t(ExitCode::BadData)) << command << ui.allLines();
      EXPECT_TRUE(ui.hasError("CRC failed in short.bin")) << ui.allLines();
      EXPECT_FALSE(testing::Exists(out() + "short.bin"));
    }
  }
}

// The output file gets its final length in advance only when the entry's packed data lies in
// the archive and could produce that much; sizes the archive cannot back reserve nothing.
TEST_F(HostileArchive, PreallocationOnlyForSizesTheArchiveBacks) {
  struct Case {
    const char* name;
    uint32_t declaredPacked;    // 0: as written
    uint32_t declaredUnpacked;  // 0: as written
    bool reserved;
  } cases[] = {
      {"honest entry", 0, 0, true},
      {"packed size past the end of the archive", 60000000, 99000000, false},
      {"sizes near 2 GB in a small archive", 0x7FFFFFFF, 0x7FFFFFFF, false},
      {"unpacked size beyond any ratio", 0, 0xFFFFFFF0, false},
  };
  const std::vector<uint8_t> data = Pattern(200000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryArchive a;
    ASSERT_TRUE(a.writer.begin());
    ASSERT_TRUE(a.writer.addBytes(FileEntry("big.bin"), data.data(), data.size()));
    ASSERT_TRUE(a.writer.finish());
    const size_t at = size_t(a.writer.blockOffsets()[1]);
    if (c.declaredPacked) Put32(a.bytes, at + PackedSizeAt, c.declaredPacked);
    if (c.declaredUnpacked) Put32(a.bytes, at + UnpackedSizeAt, c.declaredUnpacked);
    testing::FixHeaderCrc(a.bytes, at, size_t(a.bytes[at + 5] | a.bytes[at + 6] << 8));

    testing::StartSession(ui);
    ui.watched = out();
    ui.largestSeen = -1;
    const int32_t code = Extract(a.bytes);
    if (c.reserved) {
      EXPECT_EQ(code, 0) << ui.allLines();
      // Reserved before the first block was written: the watcher saw the final length at once.
      EXPECT_EQ(ui.largestSeen, int64_t(data.size()));
      EXPECT_EQ(ReadFile(out() + "big.bin"), data);
    } else {
      // The file never grew past what was really written (the data and at most one block).
      EXPECT_GE(ui.largestSeen, 0) << "the watcher never ran";
      EXPECT_LE(ui.largestSeen, int64_t(data.size()) + 0x10000) << ui.allLines();
      // Whatever the check decides, a kept file holds the entry's real data and nothing more.
      if (testing::Exists(out() + "big.bin")) {
        EXPECT_EQ(ReadFile(out() + "big.bin"), data);
      }
    }
    fs::remove(out() + "big.bin");
  }
}

// A stream that never sends its end code ends with its input, even when the declared size would
// allow any amount of output.
TEST(HostileStreams, DecodingEndsWithTheInput) {
  test::LzStreamBuilder b;
  b.tables(test::LzLengths::Uniform());
  b.literals("no end code follows");
  b.match(200, 1);
  std::vector<uint8_t> out = test::DecodeStream(b.finish(), INT64_MAX);
  ASSERT_GE(out.size(), 19u + 200u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 19), "no end code follows");
  // What the few bytes behind the input decode to is bounded by the longest matches they hold.
  EXPECT_LT(out.size(), 19u + 200u + 64u * 300u);
}

std::vector<uint8_t> TwoEntries(const std::vector<uint8_t>& big) {
  MemoryArchive a;
  EXPECT_TRUE(a.writer.begin());
  EXPECT_TRUE(a.writer.addBytes(FileEntry("first.txt"), "complete", 8));
  EXPECT_TRUE(a.writer.addBytes(FileEntry("big.bin"), big.data(), big.size()));
  EXPECT_TRUE(a.writer.finish());
  return a.bytes;
}

// The names in `folder` other than the two files the cancel test expects finished.
std::vector<std::string> UnfinishedNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name != "first.txt" && name != "keep.txt") names.push_back(name);
  }
  return names;
}

// Cancel while a large entry is being written: the run stops as cancelled, the half-written file
// (written under a temporary name beside big.bin) is gone, the entry finished before it and a
// file that was there already stay.
TEST_F(HostileArchive, CancelledRunLeavesNoHalfWrittenFile) {
  const std::vector<uint8_t> big = Pattern(3000000);
  const std::vector<uint8_t> archive = TwoEntries(big);
  WriteFile(out() + "keep.txt", "was here");
  struct CancellingInterface : RecordingInterface {
    void pumpMessage() override {
      // first.txt is in place: the file being written is big.bin's.
      if (Session().runState == RunState::Running && testing::Exists(folder + "first.txt") &&
          !UnfinishedNames(folder).empty()) {
        cancels++;
        Session().runState = RunState::UserBreak;
      }
    }
    std::string folder;
    int cancels = 0;
  } cancelling;
  cancelling.folder = out();
  Session().userInterface = &cancelling;
  Extract(archive);
  EXPECT_EQ(cancelling.cancels, 1);
  EXPECT_EQ(StopCode(Session()), ExitCode::Cancelled);
  EXPECT_EQ(UnfinishedNames(out()), std::vector<std::string>{}) << "no partial or temporary file is left";
  EXPECT_EQ(ReadFile(out() + "first.txt"), Bytes("complete"));
  EXPECT_EQ(ReadFile(out() + "keep.txt"), Bytes("was here"));
}

using HostileArchiveDeathTest = HostileArchive;

// A full disk (a file size limit in a child process): the write error is offered for retry, a
// retry that fails again is offered again, Cancel stops the run with the write-failure code;
// the partial file is removed and nothing else is touched.
TEST_F(HostileArchiveDeathTest, DiskFullRetriesThenCancelsAndLosesNothingElse) {
  const std::vector<uint8_t> big = Pattern(1000000);
  const std::vector<uint8_t> archive = TwoEntries(big);
  WriteFile(scratch / "a.qiz", archive);
  WriteFile(out() + "keep.txt", "was here");
  struct RetryInterface : RecordingInterface {
    bool retryPrompt(const char*) override {
      fputs("[retry?]", stderr);
      return ++asked < 2;
    }
    int asked = 0;
  } retrying;
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = 256 * 1024;
  // The limit must not outlive the case: the extraction runs in a child, which reports the
  // stop code and the number of prompts as its exit status.
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with an error instead
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(98);
        Session().userInterface = &retrying;
        ExtractWritten();
        _exit(StopCode(Session()) == ExitCode::WriteFailed && retrying.asked == 2 ? 5 : 99);
      },
      ::testing::ExitedWithCode(5), "^\\[retry\\?\\]\\[retry\\?\\]$");
  EXPECT_FALSE(testing::Exists(out() + "big.bin"));
  EXPECT_EQ(ReadFile(out() + "first.txt"), Bytes("complete"));
  EXPECT_EQ(ReadFile(out() + "keep.txt"), Bytes("was here"));
  EXPECT_EQ(ReadFile(scratch / "a.qiz"), archive);
}

// A folder or volume-label entry that carries data: the listing skips the data, so extraction
// must too. Read as headers, that data would bring out entries the listing never showed.
TEST_F(HostileArchive, DataOfFolderAndLabelEntriesIsSkippedLikeTheListingDoes) {
  PackOptions stored;
  stored.level = 0;
  MemoryArchive inner(stored);
  ASSERT_TRUE(inner.writer.begin());
  ASSERT_TRUE(inner.writer.addBytes(FileEntry("hidden.txt"), "not listed", 10));
  ASSERT_TRUE(inner.writer.finish());
  const std::vector<int64_t>& at = inner.writer.blockOffsets();
  ASSERT_GE(at.size(), 3u);
  const std::vector<uint8_t> hiddenBlock(inner.bytes.begin() + at[1], inner.bytes.begin() + at[2]);

  struct Case {
    const char* label;
    bool directory;
    uint32_t attributes;
  } cases[] = {{"folder", true, 0x10}, {"volume label", false, 0x08}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(out());
    fs::create_directories(out());
    MemoryArchive a(stored);
    ASSERT_TRUE(a.writer.begin());
    NewEntry carrier = FileEntry("carrier");
    carrier.directory = c.directory;
    carrier.attributes = c.attributes;
    ASSERT_TRUE(a.writer.addBytes(carrier, hiddenBlock.data(), hiddenBlock.size()));
    ASSERT_TRUE(a.writer.addBytes(FileEntry("after.txt"), "listed", 6));
    ASSERT_TRUE(a.writer.finish());
    for (char command : {'T', 'X'}) {
      SCOPED_TRACE(command);
      EXPECT_EQ(Extract(a.bytes, command), int32_t(ExitCode::Ok)) << ui.allLines();
      EXPECT_FALSE(ui.allLines().find("hidden.txt") != std::string::npos) << ui.allLines();
    }
    EXPECT_FALSE(testing::Exists(out() + "hidden.txt"));
    EXPECT_EQ(ReadFile(out() + "after.txt"), Bytes("listed"));
  }
}

}  // namespace
}  // namespace qiz
