/*
 * Checks the text helpers: bounded copies and appends, equality and search functions whose edge
 * cases differ from the C library, case folding, formatting limits, double-byte stepping, code
 * page conversion and the escaped display form. The DoubleByteText fixture replaces the
 * process-wide lead-byte table and loads the system table back in TearDown, so tests that follow
 * see normal behaviour. The display tests decode each escaped output with ReadBackDisplayForm to
 * show that no byte is lost.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/sfx_session.h"
#include "platform/paths.h"
#include "tests/support/session_fixture.h"

namespace qiz {
namespace {

TEST(Text, BoundedCopyStopsAtNWithoutTerminator) {
  char out[8];
  memset(out, 'x', sizeof(out));
  // With n below the source length no terminator is written, so the fourth byte keeps its 'x'.
  BoundedCopy(out, "abcde", 3);
  EXPECT_EQ(std::string(out, 4), "abcx");
  BoundedCopy(out, "ab", 6);  // stops after the terminator
  // The bytes after the copied terminator still hold 'x', so nothing is zero-filled up to n.
  EXPECT_EQ(std::string(out, 5), std::string("ab\0x", 4) + "x");
  // CopyText writes at most size-1 characters and always terminates. AppendText bounds the whole
  // string, so three existing characters plus two of "XYZ" fill the six bytes.
  CopyText(out, 4, "abcdef");
  EXPECT_STREQ(out, "abc");
  AppendText(out, 6, "XYZ");
  EXPECT_STREQ(out, "abcXY");
}

TEST(Text, EqualityComparesAndSearches) {
  // TextEqual returns 0 for a case-sensitive match and -1 for any difference, whichever string is
  // larger.
  EXPECT_EQ(TextEqual("abc", "abc"), 0);
  EXPECT_EQ(TextEqual("abc", "ABC"), -1);
  EXPECT_EQ(TextEqual("a", "b"), -1);
  EXPECT_EQ(TextEqual("b", "a"), -1);  // no ordering
  EXPECT_EQ(TextEqualN("abX", "abY", 2), 0);
  // Searching for the terminator yields nullptr rather than a pointer to it.
  EXPECT_EQ(FindChar("abc", 0), nullptr);
  EXPECT_EQ(FindLastWideChar(u"abc", 0), nullptr);
  const char* text = "a.b.c";
  EXPECT_EQ(FindLastChar(text, '.'), text + 3);
  // The earliest position holding any character of the set wins, so the 'b' at index 2 is found
  // before the 'c'.
  EXPECT_EQ(FindAny(text, "cb"), text + 2);
  // Parsing stops at the first non-digit, a leading '-' yields 0, and a value above 32 bits
  // saturates to UINT32_MAX.
  EXPECT_EQ(ParseDecimal("12a"), 12u);
  EXPECT_EQ(ParseDecimal("-5"), 0u);
  EXPECT_EQ(ParseDecimal("99999999999"), UINT32_MAX);
  EXPECT_EQ(ParseDecimalWide(u"42;"), 42u);
}

TEST(Text, CompareNoCaseFoldsAsciiAndLatin1) {
  EXPECT_EQ(CompareNoCase("abc", "ABC"), 0);
  EXPECT_EQ(CompareNoCase("\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"), 0);  // été / ÉTÉ
  EXPECT_LT(CompareNoCase("abc", "abd"), 0);
  EXPECT_GT(CompareNoCase("abd", "ABC"), 0);
  // A string that is a prefix of another sorts first.
  EXPECT_LT(CompareNoCase("ab", "abc"), 0);
  EXPECT_EQ(CompareNoCaseN("abcX", "ABCy", 3), 0);
  // The third argument true makes the comparison case-sensitive.
  EXPECT_NE(CompareText("abc", "ABC", true), 0);
  EXPECT_EQ(CompareText("abc", "ABC", false), 0);
}

TEST(Text, FormatIsBoundedByBufferAnd1024Characters) {
  char small[6];
  // The count is what was written: six bytes hold five characters, so "abc-42" is cut to "abc-4".
  EXPECT_EQ(FormatText(small, sizeof(small), "%s-%d", "abc", 42), 5);
  EXPECT_STREQ(small, "abc-4");
  std::string longText(3000, 'x');
  char big[4096];
  // The 1024 limit applies even when the buffer is larger.
  EXPECT_EQ(FormatText(big, sizeof(big), "%s", longText.c_str()), 1024);
  EXPECT_EQ(strlen(big), 1024u);
}

class DoubleByteText : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // A code page in which 0x81 is a lead byte.
    LeadByteTable table = {};
    // Only byte 0x81 is a lead byte, and every other byte stands alone.
    table.lead[0x81] = 1;
    table.dbcsMode = true;
    SetLeadByteTable(table);
  }
  // The table is the process's: the tests after this one get the system's back.
  void TearDown() override {
    LoadLeadByteTable();
    SessionTest::TearDown();
  }
};

TEST_F(DoubleByteText, StepsOverPairsAndNeverTakesATrailByte) {
  const char text[] = "\x81\\a\\b";  // the backslash after 0x81 is a trail byte
  // The lead byte and its trail form one character, so the step moves two bytes. The backslash
  // inside the pair is not found; the first real one is at offset 3.
  EXPECT_EQ(NextChar(text), text + 2);
  EXPECT_EQ(FindCharDbcs(text, '\\'), text + 3);
  const char pairs[] = "\x81\\a\\b\x81\\";  // the last backslash is a trail byte too
  EXPECT_EQ(FindLastCharDbcs(pairs, '\\'), pairs + 3);
  const char leadAtEnd[] = "a\x81";
  // A lead byte just before the terminator advances only one byte, never past the end.
  EXPECT_EQ(NextChar(leadAtEnd + 1), leadAtEnd + 2);  // stops on the terminator
  EXPECT_EQ(FindCharDbcs(leadAtEnd, 'z'), nullptr);
  // Paths split only at real separators.
  const char path[] = "dir\\\x81\\name";
  // The separator inside the pair is skipped, so the name starts right after the backslash at
  // offset 3.
  EXPECT_EQ(FileNamePart(path), path + 4);
}

TEST(CodePages, OemIsCp437AndAnsiIsUtf8) {
  char ansi[32];
  OemToAnsi("\x82t\x82 \xe1", ansi, sizeof(ansi));  // été ß
  EXPECT_STREQ(ansi, "\xc3\xa9t\xc3\xa9 \xc3\x9f");
  char oem[32];
  // Converting back restores the original OEM bytes. A character that CP437 lacks becomes '?'.
  AnsiToOem(ansi, oem, sizeof(oem));
  EXPECT_STREQ(oem, "\x82t\x82 \xe1");
  AnsiToOem("\xe2\x82\xac", oem, sizeof(oem));  // the euro sign has no CP437 form
  EXPECT_STREQ(oem, "?");
  EXPECT_EQ(OemUpper('a'), 'A');
  EXPECT_EQ(OemUpper('\x82'), '\x90');  // é -> É
  EXPECT_EQ(OemUpper('1'), '1');
  // In place, growing: bounded by the destination.
  char buffer[6] = "\x82\x82\x82\x82";
  // Four OEM characters need eight UTF-8 bytes plus a terminator. A six-byte buffer takes two
  // whole characters and stops instead of splitting the third.
  OemToAnsi(buffer, buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "\xc3\xa9\xc3\xa9");
}

TEST(CodePages, Utf16AndUtf8RoundTripIncludingSurrogates) {
  const WideChar wide[] = {u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
  char utf8[32];
  // The surrogate pair D83D DE00 becomes one four-byte UTF-8 sequence and converts back to the
  // same pair.
  ASSERT_TRUE(WideToUtf8(wide, utf8, sizeof(utf8)));
  EXPECT_STREQ(utf8, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  WideChar back[16];
  ASSERT_TRUE(Utf8ToWide(utf8, back, 16));
  EXPECT_EQ(WideEqual(back, wide), 0);
  // Too small: false and still terminated, never a cut character.
  char tiny[4];
  // 'a' and the two bytes of U+00E9 use three bytes, and the three-byte euro sign does not fit
  // beside the terminator.
  EXPECT_FALSE(WideToUtf8(wide, tiny, sizeof(tiny)));
  EXPECT_STREQ(tiny, "a\xc3\xa9");
  // Malformed input becomes U+FFFD instead of being read past.
  ASSERT_TRUE(Utf8ToWide("\xe2\x82", back, 16));
  EXPECT_EQ(back[0], 0xFFFD);
  const WideChar lone[] = {0xDC00, u'x', 0};
  // A lone low surrogate is written as U+FFFD (EF BF BD) rather than as an invalid sequence.
  ASSERT_TRUE(WideToUtf8(lone, utf8, sizeof(utf8)));
  EXPECT_STREQ(utf8, "\xef\xbf\xbdx");
}

TEST(CodePages, BytePairsAreLowByteFirst) {
  const uint8_t bytes[] = {'A', 0, 0xAC, 0x20, 0, 0, 'Z', 0};
  WideChar wide[4] = {9, 9, 9, 9};
  // Each pair is read low byte first. Conversion stops after the zero character, so the fourth
  // slot keeps its 9.
  BytesToWide(bytes, wide, 4);
  EXPECT_EQ(wide[0], u'A');
  EXPECT_EQ(wide[1], 0x20AC);
  EXPECT_EQ(wide[2], 0);
  EXPECT_EQ(wide[3], 9);  // stopped after the zero character
  uint8_t out[8] = {};
  // The count includes the two bytes of the terminating zero: three characters give six bytes.
  EXPECT_EQ(WideToBytes(wide, out, 4), 6u);
  EXPECT_EQ(memcmp(out, bytes, 6), 0);
}

// Reads the display form back: \xHH is the byte HH, every other byte stands for itself.
std::string ReadBackDisplayForm(const std::string& shown) {
  std::string out;
  for (size_t i = 0; i < shown.size(); i++) {
    // An escape is read only when all four characters of "\xHH" are present; i += 3 plus the loop
    // step skips all four.
    if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x') {
      out += char(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += shown[i];
    }
  }
  return out;
}

TEST(DisplayText, ControlAndEscapeCharactersAreShownEscapedAndReadBack) {
  struct Case {
    const char* label;
    const char* text;
    bool utf8;
    const char* shown;
  } cases[] = {
      {"plain text and separators stay", "docs\\sub/a.txt", true, "docs\\sub/a.txt"},
      {"escape sequence", "a\x1B[2Jb", true, "a\\x1B[2Jb"},
      {"line breaks and tab", "x\r\ny\tz", true, "x\\x0D\\x0Ay\\x09z"},
      {"delete", "a\x7F", true, "a\\x7F"},
      {"backslash before x is escaped itself", "dir\\x1B.txt", true, "dir\\x5Cx1B.txt"},
      {"C1 control (CSI) in UTF-8", "a\xC2\x9B" "31mb", true, "a\\xC2\\x9B31mb"},
      {"right-to-left override hides the real extension", "invoice\xE2\x80\xAEtxt.exe", true,
       "invoice\\xE2\\x80\\xAEtxt.exe"},
      {"isolates and marks", "a\xE2\x81\xA7" "b\xE2\x80\x8F" "c\xD8\x9C", true,
       "a\\xE2\\x81\\xA7b\\xE2\\x80\\x8Fc\\xD8\\x9C"},
      {"letters beyond ASCII stay", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", true,
       "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"stray and cut-off bytes", "a\x9B" "b\xE6\x97", true, "a\\x9Bb\\xE6\\x97"},
      {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", true, "\\xC0\\xAF\\xED\\xA0\\x80"},
      {"single-byte code page keeps its upper half", "\x9B\xE9\r", false, "\x9B\xE9\\x0D"},
  };
  // C0 controls, DEL, C1 controls, directional overrides, isolates and marks, and every byte
  // outside a valid UTF-8 sequence are written as \xHH. A backslash followed by 'x' is escaped
  // itself, so the read-back is unambiguous. With utf8 false, upper-half bytes pass through and
  // only controls are escaped. The returned count equals the output length.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char out[256];
    const size_t n = EscapeForDisplay(c.text, out, sizeof out, c.utf8);
    EXPECT_STREQ(out, c.shown);
    EXPECT_EQ(n, strlen(c.shown));
    EXPECT_EQ(ReadBackDisplayForm(out), c.text);
  }
}

TEST(DisplayText, OutputIsCutBeforeAnEscapeOrCharacterThatDoesNotFit) {
  char out[6];
  // Output stops at the first escape that does not fit and does not resume with the later "cd".
  EXPECT_EQ(EscapeForDisplay("ab\x1B" "cd", out, sizeof out, true), 2u);
  EXPECT_STREQ(out, "ab");  // the escape needs four bytes, three are left beside the terminator
  EXPECT_EQ(EscapeForDisplay("abcd\xE6\x97\xA5", out, sizeof out, true), 4u);
  EXPECT_STREQ(out, "abcd");  // never half a character
  char tiny[1];
  // A one-byte buffer holds only the terminator, so nothing is written and 0 is returned.
  EXPECT_EQ(EscapeForDisplay("\x1B", tiny, sizeof tiny, true), 0u);
  EXPECT_STREQ(tiny, "");
}

}  // namespace
}  // namespace qiz
