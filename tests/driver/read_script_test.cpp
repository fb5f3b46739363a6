// The installer script read from the archive comment: which archives give a script and what it
// holds, and a whole run whose Path, Delete and Setup come from a real archive's comment.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/main_sequence.h"
#include "driver/script.h"
#include "driver/sfx_session.h"
#include "driver/start_sequence.h"
#include "extract/extractor.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/session_fixture.h"

namespace qiz {
namespace {

std::vector<uint8_t> Utf16(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(uint8_t(c & 0xFF));
    bytes.push_back(uint8_t(c >> 8));
  }
  return bytes;
}

// An archive (behind `image` when it is not empty) with one file and, when `comment` is not
// null, a "CMT" block holding it.
std::vector<uint8_t> MakeArchive(int level, const std::vector<uint8_t>& image, const std::vector<uint8_t>* comment,
                                 uint32_t commentFlags, const std::string& fileName = "readme.txt",
                                 const std::string& fileText = "hello\n", int64_t* commentBlock = nullptr) {
  PackOptions options;
  options.level = level;
  options.method = PackMethod::Lz;
  testing::MemoryArchive a(options);
  EXPECT_TRUE(a.writer.begin(image));
  if (comment != nullptr) {
    EXPECT_TRUE(a.writer.addService("CMT", {}, comment->data(), comment->size(), 0, commentFlags));
  }
  EXPECT_TRUE(a.writer.addBytes(testing::FileEntry(fileName), fileText.data(), fileText.size()));
  EXPECT_TRUE(a.writer.finish());
  if (commentBlock != nullptr) *commentBlock = a.writer.blockOffsets()[1];
  return a.bytes;
}

// What a script of 60 lines with bytes above 0x7F looks like; long enough to be packed.
std::string LongScript() {
  std::string text;
  for (int i = 0; i < 60; i++) text += "Title=Install \xE9t\xE9 " + std::to_string(i) + "\r\n";
  return text;
}

class ReadScriptTest : public SessionTest {
 protected:
  TempFolder folder;
};

TEST_F(ReadScriptTest, TheCommentBecomesTheScript) {
  const std::string script = LongScript();
  const std::vector<uint8_t> ansi(script.begin(), script.end());
  const std::vector<uint8_t> wide = Utf16(u"Title=Gr\u00FC\u00DFe\r\nPath=\u20AC\r\n");
  const std::vector<uint8_t> empty;
  // A stand-in for the stub: the archive follows a module image.
  std::vector<uint8_t> stub(70000, 0x90);
  stub[0] = 'M';
  stub[1] = 'Z';

  struct Case {
    const char* name;
    int level;
    bool selfExtractor;
    const std::vector<uint8_t>* comment;
    uint32_t commentFlags;
    bool damage;            // flips a byte of the comment's packed data
    const char* expected;   // null: no script
    ExitCode code;
  } cases[] = {
      {"stored ANSI comment", 0, false, &ansi, 0, false, script.c_str(), ExitCode::Ok},
      {"packed comment behind a stub", 3, true, &ansi, 0, false, script.c_str(), ExitCode::Ok},
      {"UTF-16 comment", 0, true, &wide, 1, false, "Title=Gr\xC3\xBC\xC3\x9F" "e\r\nPath=\xE2\x82\xAC\r\n", ExitCode::Ok},
      {"no comment", 3, true, nullptr, 0, false, nullptr, ExitCode::Ok},
      {"empty comment", 0, false, &empty, 0, false, nullptr, ExitCode::Ok},
      {"damaged packed comment", 3, true, &ansi, 0, true, nullptr, ExitCode::BadData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSession();
    Session().userInterface = &ui;
    // A script left from before is replaced, never kept or leaked.
    Session().scriptText = static_cast<char*>(AllocMemory(8));
    CopyText(Session().scriptText, 8, "Title=x");
    Session().scriptLength = 7;

    int64_t commentBlock = 0;
    std::vector<uint8_t> bytes = MakeArchive(c.level, c.selfExtractor ? stub : std::vector<uint8_t>(), c.comment,
                                             c.commentFlags, "readme.txt", "hello\n", &commentBlock);
    if (c.damage) {
      // A byte of the packed text, right behind the comment's header.
      const size_t at = size_t(commentBlock);
      const size_t headSize = size_t(bytes[at + 5] | bytes[at + 6] << 8);
      bytes[at + headSize + 5] ^= 0x40;
    }
    const std::string name = folder.path("setup.exe");
    testing::WriteFile(name, bytes);

    const bool found = ReadScript(Session(), name.c_str()) == ScriptRead::Found;
    EXPECT_EQ(found, c.expected != nullptr);
    if (c.expected != nullptr) {
      ASSERT_NE(Session().scriptText, nullptr);
      EXPECT_EQ(std::string(Session().scriptText), c.expected);
      EXPECT_EQ(Session().scriptLength, int32_t(strlen(c.expected)));
    } else {
      EXPECT_EQ(Session().scriptText, nullptr);
      EXPECT_EQ(Session().scriptLength, 0);
    }
    EXPECT_EQ(CurrentExitCode(Session()), c.code);
  }
}

TEST_F(ReadScriptTest, FilesWithoutAnArchiveGiveNoScript) {
  WriteWholeFile(folder.path("notes.txt"), "Title=only a text file\r\n");
  for (const std::string& name : {folder.path("notes.txt"), folder.path("missing.exe")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadScript(Session(), name.c_str()), ScriptRead::Missing);
    EXPECT_EQ(Session().scriptText, nullptr);
    EXPECT_EQ(Session().scriptLength, 0);
  }
}

// A whole windowless run over a real installer file: the script in its comment picks the
// destination (Path below the installation root), deletes an old file there, and starts the
// setup program with its parameters and the command tail once the files are out.
std::string installer;

ScriptRead ReadInstallerScript(SfxSession& session) { return ReadScript(session, installer.c_str()); }
void ExtractInstaller(SfxSession& session) { RunExtraction(session, installer.c_str()); }

TEST_F(ReadScriptTest, TheCommentDrivesAWholeRun) {
  const std::string root = folder.path("root");
  const std::string dest = root + "/Demo";
  const std::string report = folder.path("report");
  const std::string probe = folder.path("probe.sh");
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
  WriteWholeFile(dest + "/old.tmp", "stale");
  WriteWholeFile(folder.path("keep.tmp"), "outside");
  WriteWholeFile(probe, "#!/bin/sh\nprintf '%s|%s|' \"$#\" \"$*\" > '" + report + "'\npwd >> '" + report + "'\n");
  ASSERT_EQ(chmod(probe.c_str(), 0755), 0);
  setenv("QIZ_TEST_PROBE", probe.c_str(), 1);
  setenv("QIZ_INSTALL_ROOT", root.c_str(), 1);

  const std::string script = "Title=Demo\r\nPath=Demo\r\nDelete=*.tmp\r\n"
                             "Setup=\"%QIZ_TEST_PROBE%\" one \"two words\"\r\n";
  const std::vector<uint8_t> comment(script.begin(), script.end());
  installer = folder.path("setup.exe");
  testing::WriteFile(installer, MakeArchive(3, std::vector<uint8_t>(4096, 0), &comment, 0, "readme.txt", "installed\n"));

  char saved[MaxPathSize];
  ASSERT_TRUE(GetCurrentFolder(saved, sizeof saved));
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  WindowlessStart start(ReadInstallerScript, ExtractInstaller);
  const uint32_t code = RunMainSequence(Session(), "\"setup.exe\" /s", start);
  EXPECT_EQ(chdir(saved), 0);
  unsetenv("QIZ_TEST_PROBE");
  unsetenv("QIZ_INSTALL_ROOT");

  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadWholeFile(dest + "/readme.txt"), "installed\n");
  EXPECT_FALSE(FileExists(dest + "/old.tmp"));
  EXPECT_TRUE(FileExists(folder.path("keep.tmp")));  // outside the destination
  EXPECT_FALSE(FileExists(folder.path("readme.txt")));
  // Three arguments: the quoted pair is one, the command tail (with the switch) follows.
  char real[MaxPathSize];
  ASSERT_NE(realpath(dest.c_str(), real), nullptr);
  EXPECT_EQ(ReadWholeFile(report), std::string("3|one two words /s|") + real + "\n");
}

}  // namespace
}  // namespace qiz
