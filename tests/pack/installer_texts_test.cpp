/*
 * Checks how installer text files are prepared. PrepareCommentText stores a UTF-8 file that goes
 * beyond ASCII, or any UTF-8 file when forced, as little-endian UTF-16, drops the byte order mark
 * and sets CommentUtf16. It keeps ASCII and non-UTF-8 files byte for byte with flags 0.
 * PrepareMessagesText converts UTF-8 into the code page that a codepage line names. It refuses a
 * missing or unknown page, and a character the page lacks.
 */
#include "pack/installer_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiz {
namespace {

// Copies one byte per char, so the escape sequences in the cases become raw bytes.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> Utf16(const std::u16string& text) {
  std::vector<uint8_t> out;
  // Puts the low byte first. U+00E9 becomes E9 00, and U+1F600, held as the pair D83D DE00,
  // becomes 3D D8 00 DE.
  for (char16_t unit : text) out.push_back(static_cast<uint8_t>(unit & 0xFF)), out.push_back(static_cast<uint8_t>(unit >> 8));
  return out;
}

// A script saved as UTF-8 once reached the stub byte for byte and showed as mojibake
// ("CafÃ© Notes"); it now goes in as UTF-16.
TEST(PrepareCommentText, StoresUtf8BeyondAsciiAsUtf16) {
  struct Case {
    const char* what;
    std::string file;
    bool force;
    std::vector<uint8_t> text;
    uint32_t flags;
  } cases[] = {
      {"ASCII as it is", "Title=Notes\r\n", false, Bytes("Title=Notes\r\n"), 0},
      {"UTF-8 beyond ASCII", "Path=Caf\xC3\xA9 Notes", false, Utf16(u"Path=Caf\u00E9 Notes"), CommentUtf16},
      {"byte order mark dropped", "\xEF\xBB\xBFTitle=\xD0\x96", false, Utf16(u"Title=\u0416"), CommentUtf16},
      {"beyond the BMP as a surrogate pair", "\xF0\x9F\x98\x80", false, Utf16(u"\U0001F600"), CommentUtf16},
      {"forced ASCII", "ab", true, Utf16(u"ab"), CommentUtf16},
      {"a code page file kept", "Caf\xE9", false, Bytes("Caf\xE9"), 0},
      {"overlong form is not UTF-8", "\xC0\xAF", false, Bytes("\xC0\xAF"), 0},
      {"encoded surrogate is not UTF-8", "\xED\xA0\x80", false, Bytes("\xED\xA0\x80"), 0},
      {"cut sequence is not UTF-8", "a\xC3", false, Bytes("a\xC3"), 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> text;
    // Starts at a value no case expects, so a call that leaves the flags unset fails the test.
    uint32_t flags = 99;
    std::string error;
    ASSERT_TRUE(PrepareCommentText(Bytes(c.file), c.force, &text, &flags, &error)) << c.what << ": " << error;
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(flags, c.flags) << c.what;
  }
  std::vector<uint8_t> text;
  uint32_t flags = 0;
  std::string error;
  // Forcing UTF-16 on a file that is not UTF-8 is refused rather than stored as it is.
  EXPECT_FALSE(PrepareCommentText(Bytes("Caf\xE9"), true, &text, &flags, &error));
  EXPECT_NE(error.find("not UTF-8"), std::string::npos);
}

TEST(PrepareMessagesText, ConvertsUtf8ToTheCodePageItNames) {
  struct Case {
    const char* what;
    std::string file;
    std::string text;  // empty: refused
    const char* error;
  } cases[] = {
      {"ASCII kept", "28968711=\"Close\"\r\n", "28968711=\"Close\"\r\n", ""},
      {"code page file kept", "28968711=\"Schlie\xDF" "en\"", "28968711=\"Schlie\xDF" "en\"", ""},
      {"German in 1252", "codepage=1252\r\n28968711=\"Schlie\xC3\x9F" "en\"",
       "codepage=1252\r\n28968711=\"Schlie\xDF" "en\"", ""},
      {"Russian in 1251, BOM dropped", "\xEF\xBB\xBF" "CodePage = 1251\n28968711=\"\xD0\x97\xD0\xB0\"",
       "CodePage = 1251\n28968711=\"\xC7\xE0\"", ""},
      {"Hebrew in 1255", "codepage=1255\n50a17ae8=\"RTL\"\n28968711=\"\xD7\xA1\xD7\x92\xD7\x95\xD7\xA8\"",
       "codepage=1255\n50a17ae8=\"RTL\"\n28968711=\"\xF1\xE2\xE5\xF8\"", ""},
      {"no code page named", "28968711=\"Schlie\xC3\x9F" "en\"", "", "codepage=NUMBER"},
      {"unknown code page", "codepage=65001\n28968711=\"\xC3\x9F\"", "", "not one of"},
      {"character missing from the page", "codepage=1252\nx=\"a\"\n28968711=\"\xD0\x97\"", "",
       "line 3: U+0417 is not in code page 1252"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> text;
    std::string error;
    const bool ok = PrepareMessagesText(Bytes(c.file), &text, &error);
    // An empty expected text marks a refused file, whose error must contain the given words.
    if (c.text.empty()) {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    } else {
      ASSERT_TRUE(ok) << c.what << ": " << error;
      EXPECT_EQ(std::string(text.begin(), text.end()), c.text) << c.what;
    }
  }
}

}  // namespace
}  // namespace qiz
