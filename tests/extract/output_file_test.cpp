// Output files: data goes to a temporary name and reaches the final name only after its checks;
// whatever stands at the final name (a file, a hard link, a symbolic link, a pipe) is replaced as
// a directory entry or refused, never written through.
#include "extract/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "driver/sfx_session.h"
#include "extract/extractor.h"
#include "platform/user_interface.h"
#include "tests/support/archive_fixtures.h"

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

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StartSession(ui);
    fs::create_directories(out());
  }
  std::string out() const { return scratch / "out/"; }

  // Extracts `bytes` below `dest` (default out()); returns the exit code.
  int32_t Extract(const std::vector<uint8_t>& bytes, const char* password = "", std::string dest = "",
                  int64_t maxUnknownSize = UnknownSizeLimit) {
    WriteFile(scratch / "a.qiz", bytes);
    ExtractOptions options;
    options.command = 'X';
    options.masks.Append("*", nullptr);
    options.archiveNames.Append((scratch / "a.qiz").c_str(), nullptr);
    snprintf(options.password, sizeof options.password, "%s", password);
    snprintf(options.destFolder, sizeof options.destFolder, "%s", dest.empty() ? out().c_str() : dest.c_str());
    options.maxUnknownSize = maxUnknownSize;
    Extractor extractor(Session());
    extractor.Run(options);
    return testing::ExitCodeNow();
  }

  // The names in a folder (temporary outputs left behind would show here).
  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  RecordingInterface ui;
  ScratchFolder scratch;
};

// One file entry "k.txt" with `text`; with a password it is encrypted, with `damaged` a data byte
// is flipped so that the CRC check fails.
std::vector<uint8_t> OneFile(const std::string& text, const char* password = "", bool damaged = false) {
  PackOptions options;
  options.password = password;
  MemoryArchive a(options);
  EXPECT_TRUE(a.writer.begin());
  EXPECT_TRUE(a.writer.addBytes(FileEntry("k.txt"), text.data(), text.size()));
  EXPECT_TRUE(a.writer.finish());
  if (damaged) a.bytes[size_t(a.writer.blockOffsets()[2]) - 10] ^= 0x21;  // inside the stored data
  return a.bytes;
}

TEST_F(OutputFileTest, AFailedReplacementKeepsTheExistingFile) {
  const std::string text(3000, 'n');
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    const char* password;
    int32_t code;
  } cases[] = {
      {"CRC failure", OneFile(text, "", true), "", 3},
      {"wrong password", OneFile(text, "right"), "wrong", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::StartSession(ui);
    WriteFile(out() + "k.txt", "old and longer than nothing");
    Session().overwriteAll = true;
    EXPECT_EQ(Extract(c.archive, c.password), c.code) << ui.allLines();
    EXPECT_EQ(ReadFile(out() + "k.txt"), Bytes("old and longer than nothing"));
    EXPECT_EQ(Names(out()), std::set<std::string>{"k.txt"});  // no temporary file left
  }
}

// A hard link or a symbolic link at the output name is replaced as a directory entry: the file it
// leads to (outside the destination) keeps its bytes and its mode, whether the entry is good or
// damaged.
TEST_F(OutputFileTest, LinksAtTheOutputNameAreReplacedNotWrittenThrough) {
  const std::string outside = scratch / "outside.txt";
  for (bool symbolic : {false, true}) {
    for (bool damaged : {false, true}) {
      SCOPED_TRACE(std::string(symbolic ? "symbolic" : "hard") + (damaged ? ", damaged entry" : ", good entry"));
      testing::StartSession(ui);
      fs::remove(out() + "k.txt");
      fs::remove(outside);
      WriteFile(outside, "outside");
      chmod(outside.c_str(), 0444);
      if (symbolic)
        fs::create_symlink(outside, out() + "k.txt");
      else
        fs::create_hard_link(outside, out() + "k.txt");
      Session().overwriteAll = true;
      const std::string text(100, 'n');
      EXPECT_EQ(Extract(OneFile(text, "", damaged)), damaged ? 3 : 0) << ui.allLines();
      EXPECT_EQ(ReadFile(outside), Bytes("outside"));
      struct stat st;
      ASSERT_EQ(stat(outside.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0444u);
      if (!damaged) {
        EXPECT_FALSE(fs::is_symlink(out() + "k.txt"));
        EXPECT_EQ(ReadFile(out() + "k.txt"), Bytes(text));
      }
      EXPECT_EQ(Names(out()), std::set<std::string>{"k.txt"});
    }
  }
  chmod(outside.c_str(), 0644);
}

// The prompt names the file that is written (the Unicode name when the ANSI one differs), and a
// "Yes" touches nothing through the ANSI name, a link to a read-only file outside here.
TEST_F(OutputFileTest, TheReplaceQuestionIsAboutTheWrittenName) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  NewEntry entry = FileEntry("ansi.txt");
  entry.wideName = u"wi?de.txt";  // not a valid ANSI name: the header's ANSI name stays for destName
  ASSERT_TRUE(a.writer.addBytes(entry, "new", 3));
  ASSERT_TRUE(a.writer.finish());
  const std::string outside = scratch / "outside.txt";
  WriteFile(outside, "outside");
  chmod(outside.c_str(), 0444);
  fs::create_symlink(outside, out() + "ansi.txt");
  WriteFile(out() + "wi?de.txt", "old");
  ui.replaceAnswers = {ReplaceYes};

  EXPECT_EQ(Extract(a.bytes), 0) << ui.allLines();
  ASSERT_EQ(ui.replaceAsked.size(), 1u);
  EXPECT_EQ(ui.replaceAsked[0], out() + "wi?de.txt");
  EXPECT_EQ(ReadFile(out() + "wi?de.txt"), Bytes("new"));
  struct stat st;
  ASSERT_EQ(stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  chmod(outside.c_str(), 0644);
}

// A new name typed at the replace prompt stays in the folder of the file it replaces: a folder
// part, climbing or absolute, is dropped and the user is told.
TEST_F(OutputFileTest, RenamedOutputStaysInItsFolder) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(FileEntry("d\\one.txt"), "1", 1));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("d\\two.txt"), "2", 1));
  ASSERT_TRUE(a.writer.finish());
  fs::create_directories(out() + "d");
  WriteFile(out() + "d/one.txt", "old");
  WriteFile(out() + "d/two.txt", "old");
  ui.replaceAnswers = {ReplaceRename, ReplaceRename};
  ui.newNames = {"../../climbed.txt", scratch / "absolute.txt"};

  EXPECT_EQ(Extract(a.bytes), 0) << ui.allLines();
  EXPECT_EQ(ReadFile(out() + "d/climbed.txt"), Bytes("1"));
  EXPECT_EQ(ReadFile(out() + "d/absolute.txt"), Bytes("2"));
  EXPECT_FALSE(fs::exists(scratch / "climbed.txt"));
  EXPECT_FALSE(fs::exists(scratch / "absolute.txt"));
  EXPECT_TRUE(ui.hasError("climbed.txt is used")) << ui.allLines();
  EXPECT_EQ(ReadFile(out() + "d/one.txt"), Bytes("old"));
}

// A pipe at an output name is refused with its own message and WriteFailed, without opening it
// (which would block); the next entry is still extracted.
TEST_F(OutputFileTest, APipeAtTheOutputNameIsRefused) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(FileEntry("pipe"), "data", 4));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("next.txt"), "next", 4));
  ASSERT_TRUE(a.writer.finish());
  ASSERT_EQ(mkfifo((out() + "pipe").c_str(), 0600), 0);
  Session().overwriteAll = true;

  EXPECT_EQ(Extract(a.bytes), 5) << ui.allLines();
  EXPECT_TRUE(ui.hasError("Cannot extract to " + out() + "pipe: it is a device or a pipe")) << ui.allLines();
  EXPECT_TRUE(fs::is_fifo(out() + "pipe"));
  EXPECT_EQ(ReadFile(out() + "next.txt"), Bytes("next"));
}

// The retry with unusable characters replaced rewrites only the entry's part of the path, and
// the check for links below the destination comes before any folder is made: neither a
// destination whose own name holds such characters nor a linked folder below it lets the
// retry create anything outside.
TEST_F(OutputFileTest, TheBadNameRetryStaysBelowTheDestination) {
  const std::string outside = scratch / "elsewhere";
  fs::create_directories(outside);
  struct Case {
    const char* what;
    std::string dest;
    const char* entry;
    const char* mustNotExist;
  } cases[] = {
      // "sub" is a file, so the first try fails and the name (with '?') is retried.
      {"destination named with a colon", scratch / "de:st/", "sub\\x?.txt", "de_st"},
      {"linked folder below the destination", out(), "link\\new\\x?.txt", "elsewhere/new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::StartSession(ui);
    fs::create_directories(c.dest);
    WriteFile(c.dest + "sub", "a file in the way");
    if (!fs::exists(c.dest + "link")) fs::create_directory_symlink(outside, c.dest + "link");
    MemoryArchive a;
    ASSERT_TRUE(a.writer.begin());
    ASSERT_TRUE(a.writer.addBytes(FileEntry(c.entry), "x", 1));
    ASSERT_TRUE(a.writer.finish());
    Extract(a.bytes, "", c.dest);
    EXPECT_FALSE(fs::exists(scratch / c.mustNotExist)) << ui.allLines();
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

// An entry whose header leaves its size unknown is stopped as damaged once its output passes the
// bound, before it is all decoded; a raised bound lets the same entry through.
TEST_F(OutputFileTest, UnknownSizeIsBounded) {
  PackOptions packing;
  packing.level = 3;
  packing.method = PackMethod::Lz;
  MemoryArchive a(packing);
  ASSERT_TRUE(a.writer.begin());
  const std::string zeros(3 << 20, '\0');
  ASSERT_TRUE(a.writer.addBytes(FileEntry("big.bin"), zeros.data(), zeros.size()));
  ASSERT_TRUE(a.writer.finish());
  const size_t at = size_t(a.writer.blockOffsets()[1]);
  for (int i = 0; i < 4; i++) a.bytes[at + 11 + i] = 0xFF;  // the unpacked size: not known
  testing::FixHeaderCrc(a.bytes, at, size_t(a.bytes[at + 5]));
  ASSERT_LT(a.bytes.size(), 64u << 10);

  struct Case {
    int64_t bound;
    int32_t code;
    bool written;
  } cases[] = {{1 << 20, 3, false}, {4 << 20, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    testing::StartSession(ui);
    ui.errors.clear();
    fs::remove(out() + "big.bin");
    EXPECT_EQ(Extract(a.bytes, "", "", c.bound), c.code) << ui.allLines();
    EXPECT_EQ(fs::exists(out() + "big.bin"), c.written);
    if (c.written) {
      EXPECT_EQ(fs::file_size(out() + "big.bin"), zeros.size());
    }
    EXPECT_EQ(ui.hasError("big.bin is damaged: its data goes on past the limit"), !c.written) << ui.allLines();
    EXPECT_EQ(Names(out()).size(), c.written ? 1u : 0u);
  }
}

}  // namespace
}  // namespace qiz
