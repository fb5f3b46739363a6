/*
 * Tests of ArchiveReader against archives built in memory by a MemoryArchive writer and written to
 * a scratch file. Each test opens a reader through the fixture, calls Recognize to find the marker
 * and main header, then steps through blocks with ReadBlockHeader or FindBlock and
 * SkipToNextBlock. Damage is made by patching bytes at offsets the writer reports and recomputing
 * header check values, so that only the intended field is wrong. Errors go to a
 * RecordingInterface, and the session's exit code shows how serious each problem was judged.
 */
#include "archive/archive_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "extract/extract_options.h"
#include "tests/support/archive_fixtures.h"

namespace qiz {
namespace {

using testing::Bytes;
using testing::FileEntry;
using testing::MakeTime;
using testing::MemoryArchive;
using testing::RecordingInterface;
using testing::ScratchFolder;

// Each test gets a fresh session that reports to ui, a scratch folder and default extract options.
class ArchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::StartSession(ui); }

  // Writes `bytes` to a file and opens a reader on it (not yet recognised).
  ArchiveReader& Open(const std::vector<uint8_t>& bytes) {
    testing::WriteFile(scratch / "a.qiz", bytes);
    // reset destroys the previous reader, so a reference returned by an earlier Open must not be
    // used after the next one.
    reader.reset(new ArchiveReader(Session(), options.password));
    EXPECT_TRUE(reader->Open((scratch / "a.qiz").c_str(), nullptr));
    return *reader;
  }

  RecordingInterface ui;
  ScratchFolder scratch;
  ExtractOptions options;
  std::unique_ptr<ArchiveReader> reader;
};

// One five-byte file, hello.txt, behind an optional module image placed before the marker.
std::vector<uint8_t> SmallArchive(const std::vector<uint8_t>& module = {}, const PackOptions& options = PackOptions()) {
  MemoryArchive a(options);
  EXPECT_TRUE(a.writer.begin(module));
  EXPECT_TRUE(a.writer.addBytes(FileEntry("hello.txt"), "hello", 5));
  EXPECT_TRUE(a.writer.finish());
  return a.bytes;
}

TEST_F(ArchiveReaderTest, FindsTheMarkerBehindAModuleImageWithinTheWindow) {
  // The longest module for which a marker behind it is still found within MarkerSearchWindow; one
  // byte more must fail.
  const uint32_t lastFit = MarkerSearchWindow - 16 + 7 - 7;  // marker ends at the last byte read
  struct Case {
    uint32_t moduleSize;
    bool found;
  } cases[] = {{0, true}, {7, true}, {100, true}, {lastFit, true}, {lastFit + 1, false}, {3, false}};
  for (const Case& c : cases) {
    // A module image of zero bytes other than the marker's first byte, to exercise the check.
    std::vector<uint8_t> module(c.moduleSize, 'Q');
    ArchiveReader& r = Open(SmallArchive(module));
    EXPECT_EQ(r.Recognize(false), c.found) << c.moduleSize;
    if (!c.found) continue;
    // archiveOffset is where the marker starts, i.e. right after the module.
    EXPECT_EQ(r.archiveOffset, c.moduleSize);
    ASSERT_GT(r.ReadBlockHeader(), 0u);
    EXPECT_EQ(r.lastBlockKind, FileBlock);
    EXPECT_STREQ(r.entryHead.entryName, "hello.txt");
    // The first block follows the 7-byte marker and the 13-byte main header: a 100-byte module
    // puts it at 120.
    EXPECT_EQ(r.blockPos, int64_t(c.moduleSize) + 7 + 13);
  }
  EXPECT_TRUE(ui.errors.empty()) << ui.allLines();
}

TEST_F(ArchiveReaderTest, TheFirstOfTwoMarkersWins) {
  std::vector<uint8_t> inner = SmallArchive();
  std::vector<uint8_t> module(20, 0);
  // A marker at offset 9 with nothing valid after it, followed by a complete archive at offset 20.
  memcpy(module.data() + 9, ArchiveMarker, 7);  // a bare marker with garbage after it
  module.insert(module.end(), inner.begin(), inner.end());
  ArchiveReader& r = Open(module);
  // Passing true keeps recognising although the header after the first marker is bad, and the
  // earlier marker is the one kept.
  r.Recognize(true);
  EXPECT_EQ(r.archiveOffset, 9u);
}

TEST_F(ArchiveReaderTest, ReadsEveryFieldTheWriterWrites) {
  PackOptions packOptions;
  packOptions.solid = true;
  MemoryArchive a(packOptions);
  ASSERT_TRUE(a.writer.begin());
  NewEntry utf8;
  // A UTF-8 name with a backslash and characters outside Latin-1, to check that the wide name
  // comes back unchanged.
  utf8.wideName = u"d\u00e9j\u00e0\\\u4e2d.txt";
  utf8.nameForm = NameForm::Utf8;
  utf8.hostOs = HostUnix;
  utf8.attributes = 0100644;
  utf8.modified = MakeTime(2021, 2, 3, 4, 5, 7, 1234567);
  // Remainders are in 100-nanosecond units; 0x120000 and 0x345600 below must come back exactly.
  utf8.created = MakeTime(2019, 12, 31, 23, 59, 58, 0x120000);
  utf8.accessed = MakeTime(2022, 1, 1, 0, 0, 1, 0x340000 + 0x5600);
  ASSERT_TRUE(a.writer.addBytes(utf8, "x", 1));
  NewEntry compact = FileEntry("");
  compact.wideName = u"\u0416\u0436/sub";
  compact.largeSizes = true;
  compact.attributes = 0x21;
  ASSERT_TRUE(a.writer.addBytes(compact, "", 0));
  NewEntry folder = FileEntry("dir");
  ASSERT_TRUE(a.writer.addDirectory(folder));
  ASSERT_TRUE(a.writer.finish());

  ArchiveReader& r = Open(a.bytes);
  ASSERT_TRUE(r.Recognize(false));
  EXPECT_TRUE(r.solid);
  EXPECT_FALSE(r.hasComment);

  ASSERT_GT(r.ReadBlockHeader(), 0u);
  EntryHead& e = r.entryHead;
  EXPECT_EQ(std::u16string(e.entryWideName), u"d\u00e9j\u00e0\\\u4e2d.txt");
  EXPECT_TRUE(e.flags & UnicodeName);
  EXPECT_EQ(e.hostOs, HostUnix);
  EXPECT_EQ(e.attributes, 0100644u);
  // Sizes are read as 64-bit values in every entry.
  EXPECT_EQ(e.unpackedSize64, 1);
  EXPECT_EQ(e.dataCrc, 0x8CDC1683u);  // CRC-32 of "x"
  EXPECT_EQ(e.modified.second, 7);
  EXPECT_EQ(e.modified.remainder, 1234567);
  EXPECT_EQ(e.created.year, 2019);
  EXPECT_EQ(e.created.second, 58);
  EXPECT_EQ(e.created.remainder, 0x120000);
  EXPECT_EQ(e.accessed.remainder, 0x345600);
  // No archive time was written, so it stays at its zero year.
  EXPECT_EQ(e.archived.year, 0);
  // The reader recomputes the header's check value and it matches the stored one.
  EXPECT_EQ(r.computedHeaderCrc, e.storedCrc);
  r.SkipToNextBlock();

  ASSERT_GT(r.ReadBlockHeader(), 0u);
  EXPECT_EQ(std::u16string(r.entryHead.entryWideName), u"\u0416\u0436\\sub");  // separators become '\'
  EXPECT_TRUE(r.entryHead.flags & LargeSizes);
  EXPECT_EQ(r.entryHead.attributes, 0x21u);
  EXPECT_FALSE(r.entryHead.IsDirectory());
  r.SkipToNextBlock();

  ASSERT_GT(r.ReadBlockHeader(), 0u);
  EXPECT_TRUE(r.entryHead.IsDirectory());
  EXPECT_STREQ(r.entryHead.entryName, "dir");
  EXPECT_FALSE(r.entryHead.flags & UnicodeName);
  r.SkipToNextBlock();

  ASSERT_GT(r.ReadBlockHeader(), 0u);
  EXPECT_EQ(r.lastBlockKind, EndBlock);
  r.SkipToNextBlock();
  EXPECT_EQ(r.ReadBlockHeader(), 0u);
  // Reading the whole archive leaves the session's exit code at 0.
  EXPECT_EQ(testing::ExitCodeNow(), 0);
  EXPECT_TRUE(ui.errors.empty()) << ui.allLines();
}

// An archive whose first block after the main header comes from `patch`.
std::vector<uint8_t> DamagedArchive(int which) {
  MemoryArchive a;
  EXPECT_TRUE(a.writer.begin());
  if (which == 0) {
    // CRC, type, flags and a declared size of 6, below the 7 bytes of the fixed fields themselves.
    EXPECT_TRUE(a.writer.addRawBlock({0, 0, 0x7E, 0, 0, 6, 0}));  // header size 6
  } else {
    NewEntry entry = FileEntry("neg.bin");
    entry.largeSizes = true;
    EXPECT_TRUE(a.writer.addBytes(entry, "abc", 3));
  }
  EXPECT_TRUE(a.writer.finish());
  if (which == 1) {
    // A packed size with the top bit set puts the next block before this one.
    size_t at = size_t(a.writer.blockOffsets()[1]);
    a.bytes[at + 35] = 0x80;
    // The header size is the little-endian word at offsets 5 and 6; recomputing the check value
    // leaves only the size damaged.
    testing::FixHeaderCrc(a.bytes, at, size_t(a.bytes[at + 5] | a.bytes[at + 6] << 8));
  }
  return a.bytes;
}

TEST_F(ArchiveReaderTest, DamagedHeadersStopWithBadData) {
  for (int which = 0; which < 2; which++) {
    // A new session each round resets the exit code checked below.
    testing::StartSession(ui);
    ui.errors.clear();
    ArchiveReader& r = Open(DamagedArchive(which));
    ASSERT_TRUE(r.Recognize(false)) << which;
    EXPECT_EQ(r.ReadBlockHeader(), 0u) << which;
    EXPECT_TRUE(ui.hasError("The file \"???\" header is corrupt")) << which << ": " << ui.allLines();
    // Bad header data sets exit code 3.
    EXPECT_EQ(testing::ExitCodeNow(), 3) << which;
    EXPECT_TRUE(r.headerDamaged) << which;
  }
}

TEST_F(ArchiveReaderTest, TruncatedHeaderReportsUnexpectedEnd) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(FileEntry("cut.txt"), "0123456789", 10));
  ASSERT_TRUE(a.writer.finish());
  // Cut inside the file header: it is read short and its packed data is gone.
  a.bytes.resize(20 + 32 + 7);  // the name is complete, the time field is not
  ArchiveReader& r = Open(a.bytes);
  ASSERT_TRUE(r.Recognize(false));
  // The short header is still returned, with a check-value error that names the file.
  EXPECT_GT(r.ReadBlockHeader(), 0u);
  EXPECT_TRUE(ui.hasError("cut.txt")) << ui.allLines();  // the check value cannot match
  r.SkipToNextBlock();
  EXPECT_EQ(r.ReadBlockHeader(), 0u);
  EXPECT_TRUE(ui.hasError("Unexpected end of archive")) << ui.allLines();
  // A short or truncated archive gives exit code 1.
  EXPECT_EQ(testing::ExitCodeNow(), 1);
}

TEST_F(ArchiveReaderTest, WrongCheckValuesAreReportedAndTheHeaderStillReturned) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(FileEntry("file.txt"), "abc", 3));
  ASSERT_TRUE(a.writer.addService("RR", {}, "zz", 2));
  ASSERT_TRUE(a.writer.finish());
  const std::vector<int64_t>& at = a.writer.blockOffsets();
  // Flipping the first byte of a block spoils its stored check value only.
  a.bytes[size_t(at[1])] ^= 1;
  a.bytes[size_t(at[2])] ^= 1;
  ArchiveReader& r = Open(a.bytes);
  ASSERT_TRUE(r.Recognize(false));
  EXPECT_GT(r.ReadBlockHeader(), 0u);
  EXPECT_STREQ(r.entryHead.entryName, "file.txt");
  EXPECT_TRUE(ui.hasError("The file \"file.txt\" header is corrupt")) << ui.allLines();
  r.SkipToNextBlock();
  EXPECT_GT(r.ReadBlockHeader(), 0u);
  // The service header is returned too, with its name as the reader builds it.
  EXPECT_STREQ(r.serviceHead.entryName, "RR- ???");
  EXPECT_TRUE(r.headerDamaged);
  EXPECT_EQ(testing::ExitCodeNow(), 1);
}

TEST_F(ArchiveReaderTest, MainHeaderChecks) {
  std::vector<uint8_t> bytes = SmallArchive();
  // Offset 7 is the first byte of the main header, right after the marker.
  bytes[7] ^= 0xFF;  // main header check value
  ArchiveReader& r = Open(bytes);
  // Without the flag a bad main header makes the archive unrecognised; with it the archive is
  // accepted but the error is still reported.
  EXPECT_FALSE(r.Recognize(false));
  EXPECT_TRUE(ui.hasError("The archive header is corrupt"));
  ui.errors.clear();
  ArchiveReader& broken = Open(bytes);
  EXPECT_TRUE(broken.Recognize(true));
  EXPECT_TRUE(ui.hasError("The archive header is corrupt"));

  // A main header with an embedded comment is checked over its first 13 bytes only.
  MemoryArchive c;
  ASSERT_TRUE(c.writer.begin({}, MainHasComment));
  ASSERT_TRUE(c.writer.finish());
  std::vector<uint8_t> withComment(c.bytes.begin(), c.bytes.begin() + 20);
  // The main header's size word at offsets 12 and 13 (5 and 6 of the header) becomes 20.
  withComment[12] = 20;  // headerSize 20: 7 comment bytes follow the 13
  withComment.insert(withComment.end(), {0xAA, 0xBB, CommentBlock, 0, 0, 7, 0});
  // The check value covers only the 13 main-header bytes, not the comment block inside it.
  testing::FixHeaderCrc(withComment, 7, 13);
  withComment.insert(withComment.end(), c.bytes.begin() + 20, c.bytes.end());
  ui.errors.clear();
  ArchiveReader& commented = Open(withComment);
  EXPECT_TRUE(commented.Recognize(false)) << ui.allLines();
  EXPECT_TRUE(commented.hasComment);
  EXPECT_GT(commented.ReadBlockHeader(), 0u);
  // The embedded comment is skipped as part of the main header, so the next block read is the end
  // block.
  EXPECT_EQ(commented.lastBlockKind, EndBlock);
}

TEST_F(ArchiveReaderTest, CryptVersionAbove36IsRefusedWithAWarning) {
  for (uint8_t version : {36, 37}) {
    testing::StartSession(ui);
    std::vector<uint8_t> bytes = SmallArchive();
    std::vector<uint8_t> head(bytes.begin() + 7, bytes.begin() + 20);
    // head[3] and head[4] are the flags word; the flag's high byte goes into head[4].
    head[4] |= uint8_t(MainHasEncryptVersion >> 8);
    // The header grows from 13 to 14 bytes to hold the version byte appended below.
    head[5] = 14;
    head.push_back(version);
    testing::FixHeaderCrc(head, 0, head.size());
    bytes.erase(bytes.begin() + 7, bytes.begin() + 20);
    bytes.insert(bytes.begin() + 7, head.begin(), head.end());
    ArchiveReader& r = Open(bytes);
    EXPECT_EQ(r.Recognize(false), version == 36);
    // A version above 36 is refused with exit code 1; version 36 is accepted with exit code 0.
    EXPECT_EQ(testing::ExitCodeNow(), version == 36 ? 0 : 1);
  }
}

TEST_F(ArchiveReaderTest, UnknownSizeAndOtherBlocks) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  // Another kind of block with a data size: its data is skipped.
  std::vector<uint8_t> other = {0, 0, 0x7C, 0x00, 0x80, 11, 0, 3, 0, 0, 0, 'x', 'y', 'z'};
  ASSERT_TRUE(a.writer.addRawBlock(other));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("u.bin"), "", 0));
  ASSERT_TRUE(a.writer.finish());
  // blockOffsets()[2] is the file header that follows the raw block.
  size_t file = size_t(a.writer.blockOffsets()[2]);
  memset(&a.bytes[file + 11], 0xFF, 4);  // unpackSize 0xFFFFFFFF: not known in advance
  testing::FixHeaderCrc(a.bytes, file, 32 + 5 + 2 + 4);
  ArchiveReader& r = Open(a.bytes);
  ASSERT_TRUE(r.Recognize(false));
  // FindBlock skips the other block and returns the file header's size, the byte at offset 5.
  EXPECT_EQ(r.FindBlock(FileBlock), uint32_t(a.bytes[file + 5]));
  // An unpacked size of 0xFFFFFFFF is stored as the value shown, marking a size not known in
  // advance.
  EXPECT_EQ(uint64_t(r.entryHead.unpackedSize64), 0x7FFFFFFFull << 32);
  r.SkipToNextBlock();
  EXPECT_EQ(r.FindBlock(FileBlock), 0u);  // stops at the end block
}

TEST_F(ArchiveReaderTest, FindServiceBlockAndCommentLookAhead) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addService("CMT", {}, "note", 4));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("f"), "1", 1));
  ASSERT_TRUE(a.writer.addService("STM", {':', 0, 's', 0}, "data", 4));
  ASSERT_TRUE(a.writer.finish());
  ArchiveReader& r = Open(a.bytes);
  ASSERT_TRUE(r.Recognize(false));
  EXPECT_TRUE(r.hasComment);
  // 20 is the end of the main header: Recognize looked ahead for a comment block and went back.
  EXPECT_EQ(r.Tell(), 20);  // the look-ahead put the position back
  // FindServiceBlock passes over the file block and returns the STM block with its 4 bytes of
  // service data.
  EXPECT_GT(r.FindServiceBlock("STM"), 0u);
  EXPECT_EQ(r.serviceHead.serviceData.count, 4u);
  EXPECT_EQ(r.serviceHead.serviceData[2], 's');
  // The search only goes forward, and CMT lies behind the current position, so it ends at the end
  // block with 0.
  EXPECT_EQ(r.FindServiceBlock("CMT"), 0u);
}

TEST_F(ArchiveReaderTest, OpenAndRecognizeReportsWhatWentWrong) {
  ArchiveReader missing(Session());
  // A missing file fails at open and reports it.
  EXPECT_FALSE(missing.OpenAndRecognize((scratch / "missing.qiz").c_str(), nullptr));
  EXPECT_TRUE(ui.hasError("Cannot open")) << ui.allLines();
  testing::WriteFile(scratch / "plain.txt", std::string(100, 'x'));
  ArchiveReader plain(Session());
  EXPECT_FALSE(plain.OpenAndRecognize((scratch / "plain.txt").c_str(), nullptr));
  EXPECT_TRUE(ui.hasError("The archive is either in unknown format or damaged")) << ui.allLines();
  // A file that cannot be recognised is closed again.
  EXPECT_FALSE(plain.IsOpen());
  // For a following volume the same failure stops the run with Fatal.
  EXPECT_FALSE(RunStopped(Session()));
  ArchiveReader volume(Session());
  ASSERT_TRUE(volume.Open((scratch / "plain.txt").c_str(), nullptr));
  EXPECT_FALSE(volume.RecognizeOrStop(false));
  // RecognizeOrStop also stops the session, with Fatal as its stop code.
  EXPECT_EQ(StopCode(Session()), ExitCode::Fatal);
}

TEST_F(ArchiveReaderTest, MarkerAloneIsAnEmptyArchive) {
  ArchiveReader& r = Open(std::vector<uint8_t>(ArchiveMarker, ArchiveMarker + 7));
  EXPECT_TRUE(r.Recognize(false));
  // A marker with no main header is accepted as an archive with no blocks and no error.
  EXPECT_EQ(r.ReadBlockHeader(), 0u);
  EXPECT_EQ(testing::ExitCodeNow(), 0);
}

}  // namespace
}  // namespace qiz
