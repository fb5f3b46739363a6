// Archives with encrypted entries and encrypted headers, written by our writer and read back
// through the extractor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "driver/sfx_session.h"
#include "extract/extractor.h"
#include "pack/ppm_encoder.h"
#include "tests/support/archive_fixtures.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FileEntry;
using testing::MemoryArchive;
using testing::ReadFile;
using testing::ScratchFolder;

// Answers the password prompt from `answers` (front first), then with `answer`; an empty answer
// cancels.
class PasswordInterface : public testing::RecordingInterface {
 public:
  bool passwordPrompt(int32_t kind, const char* name, char* password, uint32_t size) override {
    kinds.push_back(kind);
    names.push_back(name);
    std::string given = answer;
    if (!answers.empty()) {
      given = answers.front();
      answers.erase(answers.begin());
    }
    if (given.empty()) return false;
    snprintf(password, size, "%s", given.c_str());
    return true;
  }
  std::string answer;
  std::vector<std::string> answers;
  std::vector<int32_t> kinds;
  std::vector<std::string> names;
};

std::string PasswordOf(size_t length) {
  std::string p;
  for (size_t i = 0; i < length; i++) p += char('!' + (i * 11) % 90);
  return p;
}

const std::string marker = "PLAINTEXT-MARKER";

// Two files (sizes not multiples of 16, one with the marker) and a folder with a file in it.
struct Content {
  std::vector<uint8_t> small = Bytes("hello");
  std::vector<uint8_t> large;
  Content() {
    for (int i = 0; i < 1000; i++) large.push_back(uint8_t(i * 7));
    large.insert(large.begin() + 100, marker.begin(), marker.end());
  }
};

std::vector<uint8_t> MakeArchive(const PackOptions& options, const Content& c) {
  MemoryArchive a(options);
  EXPECT_TRUE(a.writer.begin());
  EXPECT_TRUE(a.writer.addBytes(FileEntry("small.txt"), c.small.data(), c.small.size()));
  NewEntry folder = FileEntry("folder");
  EXPECT_TRUE(a.writer.addDirectory(folder));
  EXPECT_TRUE(a.writer.addBytes(FileEntry("folder\\secret-name.bin"), c.large.data(), c.large.size()));
  EXPECT_TRUE(a.writer.finish());
  return a.bytes;
}

bool Contains(const std::vector<uint8_t>& hay, const std::string& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

class EncryptedArchive : public ::testing::Test {
 protected:
  void SetUp() override { testing::StartSession(ui); }

  // Extracts `bytes` below a fresh folder with `password` (empty: none given); returns the
  // exit code.
  int32_t Extract(const std::vector<uint8_t>& bytes, const std::string& password, char command = 'X') {
    testing::StartSession(ui);
    ui.kinds.clear();
    ui.names.clear();
    fs::remove_all(out());
    fs::create_directories(out());
    testing::WriteFile(scratch / "a.qiz", bytes);
    ExtractOptions options;
    options.command = command;
    options.masks.Append("*", nullptr);
    options.archiveNames.Append((scratch / "a.qiz").c_str(), nullptr);
    snprintf(options.password, sizeof options.password, "%s", password.c_str());
    snprintf(options.destFolder, sizeof options.destFolder, "%s", out().c_str());
    Extractor extractor(Session());
    extractor.Run(options);
    return testing::ExitCodeNow();
  }
  std::string out() const { return scratch / "out/"; }

  PasswordInterface ui;
  ScratchFolder scratch;
  Content content;
};

TEST_F(EncryptedArchive, RoundTripsAcrossPasswordLengthsSaltsKeyFormsAndHeaders) {
  // Lengths around the point where the older key form starts to differ (29 characters with a
  // salt, 33 without); headers and solid mode vary along the table.
  int variant = 0;
  for (size_t length : {1, 28, 29, 30, 33, 126}) {
    for (bool salted : {true, false}) {
      for (uint8_t form : {uint8_t(29), uint8_t(36)}) {
        PackOptions options;
        options.password = PasswordOf(length);
        options.saltEntries = salted;
        options.keyForm = form;
        options.encryptHeaders = (variant & 1) != 0;
        options.solid = (variant & 2) != 0;
        variant++;
        SCOPED_TRACE(::testing::Message() << length << " characters, salt " << salted << ", form " << int(form)
                                          << ", headers " << options.encryptHeaders << ", solid " << options.solid);
        const std::vector<uint8_t> archive = MakeArchive(options, content);
        EXPECT_FALSE(Contains(archive, marker)) << "entry data is encrypted";
        EXPECT_EQ(Contains(archive, "secret-name"), !options.encryptHeaders);

        ASSERT_EQ(Extract(archive, options.password), 0) << ui.allLines();
        EXPECT_EQ(ReadFile(out() + "small.txt"), content.small);
        EXPECT_EQ(ReadFile(out() + "folder/secret-name.bin"), content.large);
      }
    }
  }
}

TEST_F(EncryptedArchive, PackedEntriesSolidAndNot) {
  // Packed data reaches the decoder in whole cipher blocks through PackedDataIo; in a solid
  // archive every entry has its own salt and CBC chain while the decoder state continues.
  for (bool solid : {false, true}) {
    for (uint8_t form : {uint8_t(29), uint8_t(36)}) {
      PackOptions options;
      options.level = 3;
      options.method = PackMethod::Ppm;
      options.solid = solid;
      options.keyForm = form;
      options.encryptHeaders = solid;
      options.password = PasswordOf(30);
      SCOPED_TRACE(::testing::Message() << "solid " << solid << ", form " << int(form));
      const std::vector<uint8_t> archive = MakeArchive(options, content);
      EXPECT_FALSE(Contains(archive, marker));
      ASSERT_EQ(Extract(archive, options.password), 0) << ui.allLines();
      EXPECT_EQ(ReadFile(out() + "small.txt"), content.small);
      EXPECT_EQ(ReadFile(out() + "folder/secret-name.bin"), content.large);
      EXPECT_EQ(Extract(archive, PasswordOf(29)), 3);
      EXPECT_FALSE(fs::exists(out() + "folder/secret-name.bin"));
    }
  }
}

TEST_F(EncryptedArchive, WrongPasswordFailsTheEntryAndLeavesNoFile) {
  PackOptions options;
  options.password = "right password";
  const std::vector<uint8_t> archive = MakeArchive(options, content);
  EXPECT_EQ(Extract(archive, "wrong password"), 3);
  EXPECT_TRUE(ui.hasError("CRC failed in the encrypted file small.txt (wrong password ?)")) << ui.allLines();
  EXPECT_FALSE(fs::exists(out() + "small.txt"));
  EXPECT_FALSE(fs::exists(out() + "folder/secret-name.bin"));
}

TEST_F(EncryptedArchive, WrongPasswordForEncryptedHeadersStopsAtTheFirstHeader) {
  PackOptions options;
  options.password = "right password";
  options.encryptHeaders = true;
  options.keyForm = 36;
  const std::vector<uint8_t> archive = MakeArchive(options, content);
  EXPECT_EQ(Extract(archive, "wrong password"), 3);
  const std::string expected = "CRC failed in the encrypted file " + (scratch / "a.qiz") + " (wrong password ?)";
  EXPECT_TRUE(ui.hasError(expected)) << ui.allLines();
  EXPECT_TRUE(fs::is_empty(out()));
}

// A walk over the headers as the list command makes it: with the wrong password the first
// encrypted header closes the archive while Recognize looks ahead for a comment; the walk must
// then find no header instead of asking the closed file for its position (a fatal seek error).
TEST_F(EncryptedArchive, HeaderWalkWithTheWrongPasswordEndsWithoutAFatalError) {
  PackOptions options;
  options.password = "right password";
  options.encryptHeaders = true;
  const std::vector<uint8_t> archive = MakeArchive(options, content);
  testing::WriteFile(scratch / "walk.qiz", archive);
  ExtractOptions extractOptions;
  snprintf(extractOptions.password, sizeof extractOptions.password, "%s", "wrong password");
  ArchiveReader reader(Session(), extractOptions.password);
  ASSERT_TRUE(reader.Open((scratch / "walk.qiz").c_str(), nullptr, false, false));
  ASSERT_TRUE(reader.Recognize(true));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.ReadBlockHeader(), 0u);
  EXPECT_TRUE(ui.hasError("CRC failed in the encrypted file " + (scratch / "walk.qiz") + " (wrong password ?)"))
      << ui.allLines();
}

TEST_F(EncryptedArchive, PromptsOnceForEntriesAndHonoursCancel) {
  PackOptions options;
  options.password = "asked";
  const std::vector<uint8_t> archive = MakeArchive(options, content);

  ui.answer = "asked";
  EXPECT_EQ(Extract(archive, ""), 0) << ui.allLines();
  EXPECT_EQ(ui.kinds, std::vector<int32_t>{PasswordForEntry}) << "asked once, reused for the next entry";
  EXPECT_EQ(ReadFile(out() + "folder/secret-name.bin"), content.large);

  ui.kinds.clear();
  ui.answer.clear();
  Extract(archive, "");
  // Cancel is the user's choice, not a wrong password: nothing is logged as an error.
  EXPECT_TRUE(ui.errors.empty()) << ui.allLines();
  EXPECT_EQ(Session().runState, RunState::UserBreak);
  EXPECT_TRUE(fs::is_empty(out()));
}

TEST_F(EncryptedArchive, PromptsForEncryptedHeaders) {
  PackOptions options;
  options.password = "headers";
  options.encryptHeaders = true;
  const std::vector<uint8_t> archive = MakeArchive(options, content);
  ui.answer = "headers";
  EXPECT_EQ(Extract(archive, ""), 0) << ui.allLines();
  ASSERT_FALSE(ui.kinds.empty());
  EXPECT_EQ(ui.kinds[0], PasswordForHeaders);
  EXPECT_EQ(ReadFile(out() + "small.txt"), content.small);
}

TEST_F(EncryptedArchive, CancelledHeaderPromptEndsTheRunAsCancelled) {
  PackOptions options;
  options.password = "headers";
  options.encryptHeaders = true;
  const std::vector<uint8_t> archive = MakeArchive(options, content);
  ui.answer.clear();
  Extract(archive, "");
  EXPECT_EQ(StopCode(Session()), ExitCode::Cancelled);
  EXPECT_FALSE(testing::Exists(out() + "small.txt"));
}

// A typed password is checked by the first thing it decrypts: the first encrypted header's check
// value, or the first encrypted entry's CRC. A wrong one is asked for again, the prompt naming it
// wrong, at most MaxPasswordTries times in all; then the walk ends with the wrong-password cause.
TEST_F(EncryptedArchive, WrongTypedPasswordIsAskedAgainAtItsFirstCheck) {
  struct Case {
    const char* what;
    bool headers;
    bool solid;
    std::vector<std::string> answers;
    int32_t exitCode;
  };
  const std::vector<Case> cases = {
      {"entries, right at the second try", false, false, {"wrong", "right password"}, 0},
      {"entries, solid, right at the third try", false, true, {"wrong", "also wrong", "right password"}, 0},
      {"entries, three wrong", false, false, {"w1", "w2", "w3", "right password"}, 3},
      {"headers, right at the second try", true, false, {"wrong", "right password"}, 0},
      {"headers, three wrong", true, true, {"w1", "w2", "w3", "right password"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackOptions options;
    options.password = "right password";
    options.encryptHeaders = c.headers;
    options.solid = c.solid;
    options.level = 3;
    const std::vector<uint8_t> archive = MakeArchive(options, content);
    ui.answers = c.answers;
    ui.errors.clear();
    ASSERT_EQ(Extract(archive, ""), c.exitCode) << ui.allLines();
    const size_t tries = c.exitCode == 0 ? c.answers.size() : size_t(MaxPasswordTries);
    ASSERT_EQ(ui.names.size(), tries) << "the fourth answer is never asked for";
    const std::string checked = c.headers ? scratch / "a.qiz" : std::string("small.txt");
    for (size_t i = 1; i < tries; i++) EXPECT_EQ(ui.names[i], "Wrong password for " + checked);
    if (c.exitCode == 0) {
      EXPECT_TRUE(ui.errors.empty()) << "a wrong try is no error: " << ui.allLines();
      EXPECT_EQ(ReadFile(out() + "small.txt"), content.small);
      EXPECT_EQ(ReadFile(out() + "folder/secret-name.bin"), content.large);
      EXPECT_EQ(Session().failureCauses, 0u);
    } else {
      // One report for the check that failed; the entries after it are not decoded in vain.
      EXPECT_EQ(std::count_if(ui.errors.begin(), ui.errors.end(),
                              [](const std::string& e) { return e.find("CRC failed") != std::string::npos; }),
                1)
          << ui.allLines();
      EXPECT_EQ(Session().failureCauses, uint32_t(FailureWrongPassword));
      EXPECT_FALSE(fs::exists(out() + "small.txt"));
      EXPECT_FALSE(fs::exists(out() + "folder/secret-name.bin"));
    }
  }
}

TEST_F(EncryptedArchive, CancelWhenAskedAgainEndsQuietly) {
  for (bool headers : {false, true}) {
    SCOPED_TRACE(headers ? "headers" : "entries");
    PackOptions options;
    options.password = "right password";
    options.encryptHeaders = headers;
    const std::vector<uint8_t> archive = MakeArchive(options, content);
    ui.answers = {"wrong", ""};
    ui.errors.clear();
    Extract(archive, "");
    EXPECT_EQ(ui.names.size(), 2u);
    EXPECT_TRUE(ui.errors.empty()) << ui.allLines();
    EXPECT_NE(Session().runState, RunState::Running);
    EXPECT_FALSE(fs::exists(out() + "small.txt"));
  }
}

// A password nobody typed (the caller's, or a deployment switch's in an unattended run) is never
// asked for again; unattended, the first failed check ends the walk.
TEST_F(EncryptedArchive, GivenWrongPasswordIsNotAskedAgain) {
  PackOptions options;
  options.password = "right password";
  const std::vector<uint8_t> archive = MakeArchive(options, content);
  EXPECT_EQ(Extract(archive, "wrong password"), 3);
  EXPECT_TRUE(ui.names.empty());

  testing::StartSession(ui);
  fs::remove_all(out());
  fs::create_directories(out());
  testing::WriteFile(scratch / "a.qiz", archive);
  Session().unattended = true;
  snprintf(Session().password, sizeof Session().password, "%s", "wrong password");
  ExtractOptions extractOptions;
  extractOptions.masks.Append("*", nullptr);
  extractOptions.archiveNames.Append((scratch / "a.qiz").c_str(), nullptr);
  snprintf(extractOptions.destFolder, sizeof extractOptions.destFolder, "%s", out().c_str());
  ui.errors.clear();
  Extractor extractor(Session());
  extractor.Run(extractOptions);
  EXPECT_EQ(testing::ExitCodeNow(), 3);
  EXPECT_TRUE(ui.names.empty());
  EXPECT_EQ(ui.errors.size(), 1u) << ui.allLines();
  EXPECT_EQ(Session().failureCauses, uint32_t(FailureWrongPassword));
}

TEST_F(EncryptedArchive, WriterRefusesUnusablePasswords) {
  for (const std::string& password : {PasswordOf(127), std::string()}) {
    PackOptions options;
    options.password = password;
    options.encryptHeaders = true;  // needs a password, so the empty one is refused too
    MemoryArchive a(options);
    EXPECT_FALSE(a.writer.begin()) << password.size() << " characters";
  }
}

}  // namespace
}  // namespace qiz
