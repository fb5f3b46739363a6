// Security data ("ACL") and stream ("STM") blocks: the checks that guard what reaches the
// system (stream names, descriptor bounds), the writer placing the blocks behind their entry,
// and extraction on POSIX passing them over without a word.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/extractor.h"
#include "extract/service_data.h"
#include "tests/support/archive_fixtures.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FileEntry;
using testing::ReadFile;
using testing::ScratchFolder;

std::u16string Utf16(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; p++) out += char16_t(uint8_t(*p));
  return out;
}

TEST(StreamNames, OnlyStreamsOfTheFileItselfPass) {
  struct Case {
    std::u16string name;
    bool safe;
  } cases[] = {
      {Utf16(":meta"), true},
      {Utf16(":Zone.Identifier"), true},
      {Utf16(":meta:$DATA"), true},
      {Utf16(":meta:$data"), true},
      {u":\u00e9t\u00e9", true},
      {Utf16("meta"), false},              // no leading colon
      {Utf16(":"), false},                 // no name
      {Utf16("::$DATA"), false},           // the file's own data
      {Utf16(":meta:$INDEX_ALLOCATION"), false},
      {Utf16(":meta:$DATAX"), false},
      {Utf16(":a:b"), false},
      {Utf16(":..\\..\\evil"), false},
      {Utf16(":x/../../evil"), false},
      {Utf16(":C:\\evil"), false},
      {Utf16(":meta."), false},            // normalisation strips it
      {Utf16(":meta "), false},
      {Utf16(":.."), false},
      {u":a\u0001b", false},
      {std::u16string(u":a\0b", 4), false},  // a zero unit inside the stored length
      {Utf16(":x\\"), false},           // a separator at the end
      {Utf16(":con"), false},             // device names, with type, extension or blanks
      {Utf16(":NUL:$DATA"), false},
      {Utf16(":aux.txt"), false},
      {Utf16(":COM1"), false},
      {Utf16(":lpt9.log"), false},
      {Utf16(":CONOUT$"), false},
      {Utf16(":prn .x"), false},
      {Utf16(":console"), true},          // only the names themselves
      {Utf16(":COM0"), true},
      {Utf16(":LPT10"), true},
      {Utf16(":nulled.txt"), true},
      {Utf16(":x.con"), true},
  };
  for (const Case& c : cases) {
    std::vector<WideChar> name(c.name.begin(), c.name.end());
    EXPECT_EQ(IsStreamNameSafe(name.data(), name.size()), c.safe) << std::string(c.name.begin(), c.name.end());
  }
}

// A self-relative descriptor: owner S-1-1-0 at 20, a DACL at 32 with one allowed entry for
// S-1-1-0.
std::vector<uint8_t> Descriptor() {
  std::vector<uint8_t> d = {
      1, 0, 0x04, 0x80,  // revision, padding, control: self-relative, DACL present
      20, 0, 0, 0,       // owner
      0, 0, 0, 0,        // group
      0, 0, 0, 0,        // system ACL
      32, 0, 0, 0,       // discretionary ACL
      1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,  // S-1-1-0
      2, 0, 28, 0, 1, 0, 0, 0,             // ACL: revision 2, size 28, one entry
      0, 0, 20, 0, 0xFF, 0x01, 0x1F, 0x00, // allowed, size 20, mask
      1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,  // S-1-1-0
  };
  return d;
}

TEST(SecurityDescriptors, EveryPartMustLieWithinTheData) {
  struct Case {
    const char* label;
    size_t at;      // byte to change (or the size to cut to when cut is set)
    uint8_t value;
    bool cut;
    bool inBounds;
  } cases[] = {
      {"as made", 0, 0, false, true},
      {"not self-relative", 3, 0x00, false, false},
      {"owner offset beyond the end", 4, 200, false, false},
      {"owner SID claims more sub-authorities", 21, 9, false, false},
      {"group offset into the last bytes", 8, 58, false, false},
      {"ACL size beyond the end", 34, 60, false, false},
      {"ACL smaller than its header", 34, 4, false, false},
      {"two entries in room for one", 36, 2, false, false},
      {"entry larger than its ACL", 42, 24, false, false},
      {"entry SID claims more sub-authorities", 49, 3, false, false},
      {"cut inside the entry", 50, 0, true, false},
      {"cut inside the fixed part", 12, 0, true, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d = Descriptor();
    if (c.cut)
      d.resize(c.at);
    else if (c.label != std::string("as made"))
      d[c.at] = c.value;
    EXPECT_EQ(IsSecurityDescriptorInBounds(d.data(), d.size()), c.inBounds) << c.label;
  }
}

class ServiceBlocks : public ::testing::Test {
 protected:
  void SetUp() override { testing::StartSession(ui); }
  testing::RecordingInterface ui;
  ScratchFolder scratch;
};

TEST_F(ServiceBlocks, WriterPlacesAttachedBlocksBehindTheirEntry) {
  testing::MemoryArchive a;
  const std::vector<uint8_t> name = {':', 0, 'm', 0};
  a.writer.attachService("docs\\a.txt", "STM", name, Bytes("stream data"));
  a.writer.attachService("docs", "ACL", {}, Descriptor());
  a.writer.attachService("missing.txt", "STM", name, Bytes("x"));
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addDirectory(FileEntry("docs")));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("docs\\a.txt"), "abc", 3));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("b.txt"), "b", 1));
  EXPECT_EQ(a.writer.unusedAttachments(), std::vector<std::string>{"missing.txt"});
  ASSERT_TRUE(a.writer.finish());
  testing::WriteFile(scratch / "s.qiz", a.bytes);

  ArchiveReader reader(Session());
  ASSERT_TRUE(reader.OpenAndRecognize((scratch / "s.qiz").c_str(), nullptr));
  std::vector<std::string> order;
  while (reader.ReadBlockHeader() != 0 && reader.lastBlockKind != EndBlock) {
    if (reader.lastBlockKind == FileBlock) order.push_back(reader.entryHead.entryName);
    if (reader.lastBlockKind == ServiceBlock) {
      order.push_back(std::string("[") + reader.serviceHead.entryName + "]");
      if (std::string(reader.serviceHead.entryName) == "STM") {
        EXPECT_EQ(std::vector<uint8_t>(reader.serviceHead.serviceData.data(),
                                       reader.serviceHead.serviceData.data() + reader.serviceHead.serviceData.count),
                  name);
        DynArray<uint8_t> data;
        ASSERT_TRUE(ReadServiceData(reader, &data, nullptr));
        EXPECT_EQ(std::string(data.data(), data.data() + data.count), "stream data");
      }
    }
    reader.SkipToNextBlock();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"docs", "[ACL]", "docs\\a.txt", "[STM]", "b.txt"}));
}

TEST_F(ServiceBlocks, PosixExtractionPassesThemOverSilently) {
  // Unsafe and damaged blocks too: nothing of them reaches the disk and nothing is reported.
  testing::MemoryArchive a;
  const std::vector<uint8_t> climbing = {':', 0, '.', 0, '.', 0, '/', 0, 'x', 0};
  a.writer.attachService("a.txt", "STM", {':', 0, 'm', 0}, Bytes("stream data"));
  a.writer.attachService("a.txt", "STM", climbing, Bytes("escape"));
  a.writer.attachService("a.txt", "ACL", {}, Bytes("not a descriptor"));
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(FileEntry("a.txt"), "abc", 3));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("b.txt"), "b", 1));
  ASSERT_TRUE(a.writer.finish());
  testing::WriteFile(scratch / "s.qiz", a.bytes);

  fs::create_directories(scratch / "out");
  ExtractOptions options;
  options.masks.Append("*", nullptr);
  options.archiveNames.Append((scratch / "s.qiz").c_str(), nullptr);
  snprintf(options.destFolder, sizeof options.destFolder, "%s", (scratch / "out/").c_str());
  Extractor extractor(Session());
  extractor.Run(options);
  EXPECT_EQ(testing::ExitCodeNow(), 0) << ui.allLines();
  EXPECT_TRUE(ui.errors.empty()) << ui.allLines();
  std::vector<std::string> made;
  for (const auto& e : fs::recursive_directory_iterator(scratch.path())) made.push_back(e.path().filename().string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"a.txt", "b.txt", "out", "s.qiz"}));
  EXPECT_EQ(ReadFile(scratch / "out/a.txt"), Bytes("abc"));
}

}  // namespace
}  // namespace qiz
