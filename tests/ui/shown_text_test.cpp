#include "ui/shown_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qiz {
namespace {

// What a prompt shows of a name from the archive (the Windows dialogs and the console alike):
// the name escaped as the log shows it.
TEST(ShownTextTest, PromptNamesAreShownAsTheLogShowsThem) {
  struct Case {
    const char* label;
    const char* name;
    const char* shown;
  } cases[] = {
      {"plain name", "docs\\readme.txt", "docs\\readme.txt"},
      {"line breaks cannot split the prompt's line", "a\r\nb.txt", "a\\x0D\\x0Ab.txt"},
      {"escape sequence", "x\x1B[2Jy", "x\\x1B[2Jy"},
      {"right-to-left override cannot turn the extension round", "invoice\xE2\x80\xAEtxt.exe",
       "invoice\\xE2\\x80\\xAEtxt.exe"},
      {"isolate and Arabic letter mark", "a\xE2\x81\xA6" "b\xD8\x9C", "a\\xE2\\x81\\xA6b\\xD8\\x9C"},
      {"letters beyond ASCII stay", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char expected[MaxPathSize * DisplayEscapeGrowth];
    EscapeAnsiForDisplay(c.name, expected, sizeof expected);
    EXPECT_STREQ(ShownText(c.name).c_str(), c.shown);
    EXPECT_STREQ(ShownText(c.name).c_str(), expected);  // the log's form, not a look-alike
  }
}

// A write error or a summary names a file inside a text of several lines: the lines stay, the
// breaks inside the name do not.
TEST(ShownTextTest, MessageBoxesKeepTheirLinesAndEscapeTheNames) {
  struct Case {
    const char* label;
    const char* message;
    const char* shown;
  } cases[] = {
      {"one line", "Write error in the file x\x1B" "c", "Write error in the file x\\x1Bc"},
      {"the message's own lines", "\"C:\\out\"\nThe folder cannot be used", "\"C:\\out\"\nThe folder cannot be used"},
      {"a carriage return in a name", "\"C:\\a\rb\"\nThe folder cannot be used",
       "\"C:\\a\\x0Db\"\nThe folder cannot be used"},
      {"bidi override in a name", "Cannot create a\xE2\x80\xAEgpj.exe\nRetry?",
       "Cannot create a\\xE2\\x80\\xAEgpj.exe\nRetry?"},
      {"empty lines stay", "a\n\nb\n", "a\n\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(ShownMessage(c.message).c_str(), c.shown);
  }
}

TEST(ShownTextTest, AVeryLongMessageIsCutAndTerminated) {
  std::string message;
  for (int i = 0; i < 200; i++) message += std::string(100, '\x1B') + "\n";
  const ShownMessage shown(message.c_str());
  const size_t n = strlen(shown.c_str());
  EXPECT_GT(n, size_t(0));
  EXPECT_LT(n, 4 * MaxPathSize * DisplayEscapeGrowth);
  EXPECT_EQ(std::string(shown.c_str()).find('\x1B'), std::string::npos);
}

// An edit field (the next volume, the new name) is filled with the shown form of the name: left
// as it was, the name itself stays, not its escaped form; a typed name replaces it.
TEST(ShownTextTest, AnEditFieldLeftAsItWasKeepsTheNameItself) {
  struct Case {
    const char* label;
    const char* name;
    const char* typed;
    size_t room;
    const char* result;
  } cases[] = {
      {"plain name unchanged", "setup.part2.exe", "setup.part2.exe", MaxPathSize, "setup.part2.exe"},
      {"escaped name unchanged", "a\rb.txt", "a\\x0Db.txt", MaxPathSize, "a\rb.txt"},
      {"escaped name edited", "a\rb.txt", "ab.txt", MaxPathSize, "ab.txt"},
      {"typed name cut to the room", "old.txt", "abcdefghij", 5, "abcd"},
      {"unchanged name longer than the room stays whole", "\x01\x02\x03\x04\x05\x06",
       "\\x01\\x02\\x03\\x04\\x05\\x06", 5, "\x01\x02\x03\x04\x05\x06"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char name[MaxPathSize];
    CopyText(name, sizeof name, c.name);
    TakeEditedName(c.typed, c.room, name, sizeof name);
    EXPECT_STREQ(name, c.result);
  }
}

}  // namespace
}  // namespace qiz
