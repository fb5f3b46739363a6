#include "archive/comments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/extract_options.h"
#include "pack/lz_encoder.h"
#include "platform/error_state.h"
#include "tests/support/archive_fixtures.h"

namespace qiz {
namespace {

using testing::Bytes;
using testing::FileEntry;
using testing::MemoryArchive;
using testing::RecordingInterface;
using testing::ScratchFolder;

std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(uint8_t(c & 0xFF));
    bytes.push_back(uint8_t(c >> 8));
  }
  return bytes;
}

// A script long and repetitive enough that the LZ coder really packs it, with bytes above 0x7F.
std::string ScriptText() {
  std::string text;
  for (int i = 0; i < 60; i++) text += "Setup=setup.exe /q\nTitle=Install \xE9t\xE9 " + std::to_string(i) + "\n";
  return text;
}

struct CommentArchive {
  std::vector<uint8_t> bytes;
  int64_t commentBlock = 0;  // header offset of the "CMT" block
};

// An archive with one file and a "CMT" service block holding `data` (sub-flags as given).
CommentArchive MakeCommentArchive(int level, const std::vector<uint8_t>& data, uint32_t subFlags,
                                  uint16_t extraFlags = 0) {
  PackOptions options;
  options.level = level;
  options.method = PackMethod::Lz;
  MemoryArchive a(options);
  EXPECT_TRUE(a.writer.begin());
  EXPECT_TRUE(a.writer.addService("CMT", {}, data.data(), data.size(), extraFlags, subFlags));
  EXPECT_TRUE(a.writer.addBytes(FileEntry("a.txt"), "abc", 3));
  EXPECT_TRUE(a.writer.finish());
  CommentArchive result;
  result.commentBlock = a.writer.blockOffsets()[1];
  result.bytes = a.bytes;
  return result;
}

class CommentsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::StartSession(ui); }

  // Opens and recognises `bytes`; the reader stands at the first block after the main header.
  ArchiveReader& Open(const std::vector<uint8_t>& bytes) {
    testing::WriteFile(scratch / "c.qiz", bytes);
    reader.reset(new ArchiveReader(Session(), options.password));
    EXPECT_TRUE(reader->Open((scratch / "c.qiz").c_str(), nullptr));
    EXPECT_TRUE(reader->Recognize(false));
    return *reader;
  }

  // ReadArchiveComment, checking that the file position is left as it was.
  bool ReadComment(ArchiveReader& r, std::string* text) {
    const int64_t before = r.Tell();
    DynArray<uint8_t> buffer;
    const bool found = ReadArchiveComment(r, buffer);
    EXPECT_EQ(r.Tell(), before);
    text->assign(reinterpret_cast<const char*>(buffer.data()), buffer.count);
    return found;
  }

  RecordingInterface ui;
  ScratchFolder scratch;
  ExtractOptions options;
  std::unique_ptr<ArchiveReader> reader;
};

TEST_F(CommentsTest, EachFormReadsBackExactly) {
  const std::string ansi = ScriptText();
  std::u16string wide;
  for (int i = 0; i < 40; i++) wide += u"Title=Gr\u00FC\u00DFe \u20AC\n";
  std::string wideAsUtf8;  // the ANSI form on this system
  for (int i = 0; i < 40; i++) wideAsUtf8 += "Title=Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\n";
  struct Case {
    int level;
    bool unicode;
  } cases[] = {{0, false}, {3, false}, {0, true}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.level) + (c.unicode ? " utf16" : " ansi"));
    testing::StartSession(ui);
    CommentArchive a = MakeCommentArchive(c.level, c.unicode ? Utf16Bytes(wide) : Bytes(ansi), c.unicode ? 1 : 0);
    // The packed forms must really be packed, or the decoder path is not exercised.
    const uint8_t method = a.bytes[size_t(a.commentBlock) + 25];
    EXPECT_EQ(method == MethodStore, c.level == 0);
    std::string text;
    EXPECT_TRUE(ReadComment(Open(a.bytes), &text));
    EXPECT_EQ(text, c.unicode ? wideAsUtf8 : ansi);
    EXPECT_EQ(testing::ExitCodeNow(), 0);
  }
}

TEST_F(CommentsTest, Utf16TextEndsAtAZeroUnit) {
  CommentArchive a = MakeCommentArchive(0, Utf16Bytes(std::u16string(u"ab\0cd", 5)), 1);
  std::string text;
  EXPECT_TRUE(ReadComment(Open(a.bytes), &text));
  EXPECT_EQ(text, "ab");
}

TEST_F(CommentsTest, ArchivesWithoutAUsableCommentGiveNoText) {
  // No comment at all.
  {
    MemoryArchive a;
    ASSERT_TRUE(a.writer.begin());
    ASSERT_TRUE(a.writer.addBytes(FileEntry("a.txt"), "abc", 3));
    ASSERT_TRUE(a.writer.finish());
    std::string text;
    EXPECT_FALSE(ReadComment(Open(a.bytes), &text));
    EXPECT_FALSE(reader->hasComment);
  }
  // An empty "CMT" block: nothing to unpack, nothing to show.
  {
    CommentArchive a = MakeCommentArchive(0, {}, 0);
    std::string text;
    EXPECT_TRUE(Open(a.bytes).hasComment);
    EXPECT_FALSE(ReadComment(*reader, &text));
    EXPECT_EQ(text, "");
  }
  // An encrypted comment while the reader has no password is passed over without a report.
  {
    CommentArchive a = MakeCommentArchive(0, Bytes("Title=x\n"), 0, EntryEncrypted);
    std::string text;
    EXPECT_FALSE(ReadComment(Open(a.bytes), &text));
    EXPECT_EQ(text, "");
  }
  // An old-style comment embedded in the main header is not taken as a script.
  {
    MemoryArchive a;
    ASSERT_TRUE(a.writer.begin({}, MainHasComment));
    ASSERT_TRUE(a.writer.addBytes(FileEntry("a.txt"), "abc", 3));
    ASSERT_TRUE(a.writer.finish());
    // Grow the main header by an embedded comment block (stored text "Title=old").
    const std::vector<uint8_t> old = {0, 0, CommentBlock, 0, 0, 13 + 9, 0, 9, 0, 15, 0x30, 0, 0,
                                      'T', 'i', 't', 'l', 'e', '=', 'o', 'l', 'd'};
    std::vector<uint8_t> bytes = a.bytes;
    const size_t mainHead = 7;
    const uint16_t mainSize = uint16_t(bytes[mainHead + 5] | bytes[mainHead + 6] << 8);
    bytes.insert(bytes.begin() + long(mainHead + mainSize), old.begin(), old.end());
    const size_t grown = mainSize + old.size();
    bytes[mainHead + 5] = uint8_t(grown);
    bytes[mainHead + 6] = uint8_t(grown >> 8);
    testing::FixHeaderCrc(bytes, mainHead, mainSize);  // the check covers the main header's own bytes
    std::string text;
    ArchiveReader& r = Open(bytes);
    EXPECT_TRUE(r.hasComment);
    EXPECT_FALSE(ReadComment(r, &text));
    EXPECT_EQ(text, "");
  }
  EXPECT_EQ(testing::ExitCodeNow(), 0);
  EXPECT_TRUE(ui.errors.empty()) << ui.allLines();
}

TEST_F(CommentsTest, DamagedCommentGivesNoText) {
  enum Damage { PackedByte, DataCrcWithHeaderFixed, DataCrcWithHeaderLeft, ClaimsMore, ClaimsHuge };
  struct Case {
    int level;
    Damage damage;
    ExitCode code;
  } cases[] = {{0, PackedByte, ExitCode::BadData},
               {3, PackedByte, ExitCode::BadData},
               {3, DataCrcWithHeaderFixed, ExitCode::BadData},
               // The header reader marks the damaged block's name, so no "CMT" block is found.
               {0, DataCrcWithHeaderLeft, ExitCode::Warning},
               // A size beyond the data: the text came out padded with zeros, its CRC matching.
               {0, ClaimsMore, ExitCode::BadData},
               {3, ClaimsMore, ExitCode::BadData},
               // 3 GB claimed: refused before anything is allocated (it ended the run with 8).
               {3, ClaimsHuge, ExitCode::BadData}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.level) + " damage " + ::testing::PrintToString(int(c.damage)));
    testing::StartSession(ui);
    CommentArchive a = MakeCommentArchive(c.level, Bytes(ScriptText()), 0);
    const size_t head = size_t(a.commentBlock);
    const uint16_t headSize = uint16_t(a.bytes[head + 5] | a.bytes[head + 6] << 8);
    if (c.damage == PackedByte) {
      a.bytes[head + headSize + 5] ^= 0x40;
    } else if (c.damage == ClaimsMore || c.damage == ClaimsHuge) {
      const uint32_t claimed = c.damage == ClaimsHuge ? 0xC0000000u : uint32_t(ScriptText().size() + 1000);
      for (int i = 0; i < 4; i++) a.bytes[head + 11 + i] = uint8_t(claimed >> (8 * i));
      testing::FixHeaderCrc(a.bytes, head, headSize);
    } else {
      a.bytes[head + 16] ^= 0x01;  // the data CRC field
      if (c.damage == DataCrcWithHeaderFixed) testing::FixHeaderCrc(a.bytes, head, headSize);
    }
    std::string text;
    EXPECT_FALSE(ReadComment(Open(a.bytes), &text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(testing::ExitCodeNow(), int32_t(c.code));
  }
}

// qiz create --comment in each form; the archive's comment reads back as the file's text.
TEST_F(CommentsTest, CreateToolWritesEachCommentForm) {
  const std::string qiz = std::string(QIZ_BINARY_DIR) + "/qiz";
  if (!testing::Exists(qiz)) GTEST_SKIP() << "the qiz program is not built";
  const std::string script = ScriptText();
  const std::string utf8 = "Title=Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\nText=\xF0\x9F\x98\x80\n";
  testing::WriteFile(scratch / "ansi.txt", script);
  testing::WriteFile(scratch / "utf8.txt", utf8);
  testing::WriteFile(scratch / "a.txt", "abc");
  struct Case {
    const char* options;
    const char* file;
    const std::string& expected;
    bool unicode;
  } cases[] = {{"-m0", "ansi.txt", script, false},
               {"-m3", "ansi.txt", script, false},
               {"-m0 --comment-utf16", "utf8.txt", utf8, true},
               {"-m5 --comment-utf16", "utf8.txt", utf8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    testing::StartSession(ui);
    const std::string archive = scratch / "t.qiz";
    std::remove(archive.c_str());
    const std::string command = qiz + " create " + c.options + " --comment '" + (scratch / c.file) + "' '" +
                                archive + "' '" + (scratch / "a.txt") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ArchiveReader& r = Open(testing::ReadFile(archive));
    std::string text;
    EXPECT_TRUE(ReadComment(r, &text));
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(r.serviceHead.attributes & 1, c.unicode ? 1u : 0u);
  }
}

}  // namespace
}  // namespace qiz
