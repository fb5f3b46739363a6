// Files from the disk with their named streams and security descriptors: which streams are
// stored and under which names, the block order behind each file and folder, the options that
// choose what is stored, and the failures that stop a create. The streams and descriptors come
// from a made-up source, since POSIX file systems have neither.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/service_data.h"
#include "pack/disk_tree.h"
#include "platform/paths.h"
#include "tests/support/archive_fixtures.h"

namespace qiz {
namespace {

using testing::Bytes;
using testing::MemoryArchive;
using testing::ScratchFolder;
using testing::WriteFile;

// A self-relative descriptor (owner S-1-1-0, a DACL with one allowed entry) whose entry SID
// carries `id` as its sub-authority, so that each object's descriptor can be told apart.
std::vector<uint8_t> Descriptor(uint8_t id) {
  return {1, 0, 0x04, 0x80, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,
          1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
          2, 0, 28, 0, 1, 0, 0, 0,
          0, 0, 20, 0, 0xFF, 0x01, 0x1F, 0x00,
          1, 1, 0, 0, 0, 0, 0, 1, id, 0, 0, 0};
}
constexpr size_t DescriptorIdAt = 56;

class MemoryStream : public StreamReader {
 public:
  explicit MemoryStream(const std::string& bytes) : bytes_(bytes) {}
  int64_t read(uint8_t* buffer, size_t size) override {
    const size_t n = std::min(size, bytes_.size() - at_);
    std::copy(bytes_.begin() + long(at_), bytes_.begin() + long(at_ + n), buffer);
    at_ += n;
    return int64_t(n);
  }
  int64_t size() override { return int64_t(bytes_.size()); }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// Streams and descriptors by the object's name part; the named calls fail.
class FakeServices : public FileServices {
 public:
  struct Object {
    std::vector<std::pair<std::u16string, std::string>> streams;
    std::vector<uint8_t> descriptor;
  };
  std::map<std::string, Object> objects;
  std::string failList, failOpen, failSecurity;

  bool listStreams(const char* name, const WideChar*, std::vector<std::u16string>* streams,
                   std::string* why) override {
    if (failList == FileNamePart(name)) return *why = "listing refused", false;
    for (const auto& s : objects[FileNamePart(name)].streams) streams->push_back(s.first);
    return true;
  }
  std::unique_ptr<StreamReader> openStream(const char* name, const WideChar*, const std::u16string& stream,
                                           std::string* why) override {
    if (failOpen == FileNamePart(name)) return *why = "open refused", nullptr;
    for (const auto& s : objects[FileNamePart(name)].streams)
      if (s.first == stream) return std::unique_ptr<StreamReader>(new MemoryStream(s.second));
    *why = "no such stream";
    return nullptr;
  }
  bool readSecurity(const char* name, const WideChar*, std::vector<uint8_t>* descriptor, std::string* why) override {
    if (failSecurity == FileNamePart(name)) return *why = "access denied", false;
    *descriptor = objects[FileNamePart(name)].descriptor;
    return true;
  }
};

// Each entry of the archive with the service blocks behind it, e.g.
// "top\a.txt: STM :one=first, ACL #2". Entries are keyed by name: folder listings come in the
// order of the file system.
std::map<std::string, std::string> BlocksByEntry(const std::vector<uint8_t>& archive, const ScratchFolder& scratch) {
  testing::WriteFile(scratch / "t.qiz", archive);
  std::map<std::string, std::string> blocks;
  ArchiveReader reader(Session());
  EXPECT_TRUE(reader.OpenAndRecognize((scratch / "t.qiz").c_str(), nullptr));
  std::string entry = "(before any entry)";
  while (reader.ReadBlockHeader() != 0 && reader.lastBlockKind != EndBlock) {
    if (reader.lastBlockKind == FileBlock) {
      entry = reader.entryHead.entryName;
      blocks[entry] = "";
    } else if (reader.lastBlockKind == ServiceBlock) {
      const std::string kind = reader.serviceHead.entryName;
      DynArray<uint8_t> data;
      EXPECT_TRUE(ReadServiceData(reader, &data, nullptr)) << kind;
      std::string shown = kind;
      if (kind == "STM") {
        const DynArray<uint8_t>& field = reader.serviceHead.serviceData;
        std::string name;
        for (uint32_t i = 0; i + 1 < field.count; i += 2) name += char(field[i] | field[i + 1] << 8);
        shown += " " + name + "=" + std::string(data.data(), data.data() + data.count);
      } else if (kind == "ACL") {
        EXPECT_TRUE(IsSecurityDescriptorInBounds(data.data(), data.count));
        shown += data.count > DescriptorIdAt ? " #" + std::to_string(data[DescriptorIdAt]) : " (short)";
      }
      std::string& list = blocks[entry];
      list += (list.empty() ? "" : ", ") + shown;
    }
    reader.SkipToNextBlock();
  }
  return blocks;
}

class DiskTreeServices : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StartSession(ui);
    std::filesystem::create_directories(scratch / "top/sub");
    WriteFile(scratch / "top/a.txt", "main a");
    WriteFile(scratch / "top/sub/b.txt", "main b");
    WriteFile(scratch / "top/c.txt", "main c");
    fake.objects["top"] = {{{u":folder", "of the folder"}}, Descriptor(1)};
    fake.objects["a.txt"] = {{{u":one", "first"}, {u":two", ""}}, Descriptor(2)};
    fake.objects["sub"] = {{}, Descriptor(3)};
    fake.objects["b.txt"] = {{}, {}};  // a file system that keeps no descriptor
    // Names the extraction would refuse to append to the path are left out.
    fake.objects["c.txt"] = {{{u":trailing.", "x"}, {u":a:b", "y"}, {u":ok", "z"}}, Descriptor(4)};
  }

  // Adds scratch/top with `options`; the archive's blocks by entry.
  std::map<std::string, std::string> Create(const PackOptions& options, bool* ok = nullptr) {
    MemoryArchive a(options);
    EXPECT_TRUE(a.writer.begin());
    const bool added = AddDiskPath(a.writer, (scratch / "top").c_str(), &error, &fake, &report);
    if (ok != nullptr) *ok = added;
    else EXPECT_TRUE(added) << error;
    EXPECT_TRUE(a.writer.finish() || !added);
    return added ? BlocksByEntry(a.bytes, scratch) : std::map<std::string, std::string>();
  }

  testing::RecordingInterface ui;
  ScratchFolder scratch;
  FakeServices fake;
  std::string error;
  DiskTreeReport report;
};

TEST_F(DiskTreeServices, StreamsThenDescriptorFollowEachFileAndFolder) {
  PackOptions options;
  options.saveSecurity = true;
  const std::map<std::string, std::string> expected = {
      {"top", "STM :folder=of the folder, ACL #1"},
      {"top\\a.txt", "STM :one=first, STM :two=, ACL #2"},
      {"top\\sub", "ACL #3"},
      {"top\\sub\\b.txt", ""},
      {"top\\c.txt", "STM :ok=z, ACL #4"},
  };
  EXPECT_EQ(Create(options), expected);
  std::vector<std::string> skipped;
  for (const std::string& s : report.skippedStreams) skipped.push_back(FileNamePart(s.c_str()));
  EXPECT_EQ(skipped, (std::vector<std::string>{"c.txt:trailing.", "c.txt:a:b"}));
}

TEST_F(DiskTreeServices, OptionsChooseWhatIsStored) {
  struct Case {
    bool streams, security;
    const char* a;
  } cases[] = {
      {true, false, "STM :one=first, STM :two="},  // the default
      {false, true, "ACL #2"},
      {false, false, ""},
  };
  for (const Case& c : cases) {
    PackOptions options;
    options.saveStreams = c.streams;
    options.saveSecurity = c.security;
    std::map<std::string, std::string> blocks = Create(options);
    EXPECT_EQ(blocks["top\\a.txt"], c.a) << c.streams << c.security;
    EXPECT_EQ(blocks.size(), 5u);
  }
  EXPECT_TRUE(PackOptions().saveStreams);
  EXPECT_FALSE(PackOptions().saveSecurity);
}

TEST_F(DiskTreeServices, FailuresStopTheCreateAndNameTheObject) {
  struct Case {
    const char* label;
    std::string FakeServices::*failure;
    const char* object;
    const char* message;
  } cases[] = {
      {"streams not listed", &FakeServices::failList, "a.txt", "cannot list the streams of "},
      {"stream not opened", &FakeServices::failOpen, "a.txt", "cannot open the stream "},
      {"folder streams not listed", &FakeServices::failList, "sub", "cannot list the streams of "},
      {"descriptor not read", &FakeServices::failSecurity, "sub", "cannot read the security data of "},
  };
  for (const Case& c : cases) {
    fake.failList = fake.failOpen = fake.failSecurity = "";
    fake.*c.failure = c.object;
    PackOptions options;
    options.saveSecurity = true;
    bool ok = true;
    error.clear();
    Create(options, &ok);
    EXPECT_FALSE(ok) << c.label;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.label << ": " << error;
    EXPECT_NE(error.find(c.object), std::string::npos) << c.label << ": " << error;
  }

  // A descriptor whose parts reach beyond its data is not stored.
  fake.failList = fake.failOpen = fake.failSecurity = "";
  fake.objects["a.txt"].descriptor[34] = 60;  // ACL size beyond the end
  PackOptions options;
  options.saveSecurity = true;
  bool ok = true;
  Create(options, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("a.txt is not a self-relative descriptor"), std::string::npos) << error;
}

TEST_F(DiskTreeServices, PosixFilesHaveNeitherStreamsNorDescriptors) {
  // The platform's own source: on POSIX both lists are empty, and that is no failure.
  PackOptions options;
  options.saveSecurity = true;
  MemoryArchive a(options);
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(AddDiskPath(a.writer, (scratch / "top").c_str(), &error)) << error;
  ASSERT_TRUE(a.writer.finish());
  const std::map<std::string, std::string> expected = {
      {"top", ""}, {"top\\a.txt", ""}, {"top\\sub", ""}, {"top\\sub\\b.txt", ""}, {"top\\c.txt", ""}};
  EXPECT_EQ(BlocksByEntry(a.bytes, scratch), expected);
}

// Names are taken in their Unicode form below a folder whose own name is not ASCII, and stored
// with it exactly when they are not plain ASCII; the narrow name is the OEM form.
TEST(DiskTreeNames, UnicodeNamesUnlessPlainAscii) {
  testing::RecordingInterface ui;
  testing::StartSession(ui);
  ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "top/\u043f\u0430\u043f\u043a\u0430");
  WriteFile(scratch / "top/\u0444\u0430\u0439\u043b.txt", "cyrillic");
  WriteFile(scratch / "top/\u65e5\u672c.txt", "japanese");
  WriteFile(scratch / "top/\u043f\u0430\u043f\u043a\u0430/\u00fc.txt", "inside");
  WriteFile(scratch / "top/plain.txt", "plain");
  MemoryArchive a{PackOptions()};
  ASSERT_TRUE(a.writer.begin());
  std::string error;
  ASSERT_TRUE(AddDiskPath(a.writer, (scratch / "top").c_str(), &error)) << error;
  ASSERT_TRUE(a.writer.finish());
  WriteFile(scratch / "t.qiz", a.bytes);

  std::map<std::u16string, bool> names;  // Unicode name (or the narrow one) -> UnicodeName flag
  ArchiveReader reader(Session());
  ASSERT_TRUE(reader.OpenAndRecognize((scratch / "t.qiz").c_str(), nullptr));
  while (reader.ReadBlockHeader() != 0 && reader.lastBlockKind != EndBlock) {
    if (reader.lastBlockKind == FileBlock) {
      const EntryHead& e = reader.entryHead;
      const bool unicode = (e.flags & UnicodeName) != 0;
      names[unicode ? std::u16string(e.entryWideName) : std::u16string(e.entryName, e.entryName + strlen(e.entryName))] =
          unicode;
    }
    reader.SkipToNextBlock();
  }
  const std::map<std::u16string, bool> expected = {
      {u"top", false},
      {u"top\\plain.txt", false},
      {u"top\\\u0444\u0430\u0439\u043b.txt", true},
      {u"top\\\u65e5\u672c.txt", true},
      {u"top\\\u043f\u0430\u043f\u043a\u0430", true},
      {u"top\\\u043f\u0430\u043f\u043a\u0430\\\u00fc.txt", true},
  };
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace qiz
