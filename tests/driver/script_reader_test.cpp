// The script reader: lines, fields, blocks and the TempMode question escapes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "driver/script.h"
#include "platform/memory.h"

namespace qiz {
namespace {

// One line as ReadScriptLine reported it, copied out of the reused buffers so that later reads
// cannot overwrite it.
struct LineResult {
  std::string keyword;
  std::string value;
  bool hasEquals;
  bool cut;
};

// Calls ReadScriptLine until it returns false and collects one LineResult per call. The keyword
// and value buffers are reused on every call, so each result is copied into std::string at once.
// With wantValue false the reader gets a null value pointer and the value is recorded as empty.
std::vector<LineResult> ReadAllLines(const char* text, bool wantValue, size_t size = ScriptLineSize) {
  std::vector<LineResult> lines;
  std::vector<char> keyword(size), value(size);
  bool hasEquals = false;
  bool cut = false;
  const char* cursor = text;
  // The loop ends only when ReadScriptLine returns false, so an empty text gives no lines at all.
  while (ReadScriptLine(cursor, keyword.data(), wantValue ? value.data() : nullptr, size, hasEquals, cut)) {
    lines.push_back({keyword.data(), wantValue ? value.data() : "", hasEquals, cut});
  }
  return lines;
}

TEST(ScriptLineTest, SplitsKeywordAndValueAtFirstEquals) {
  // Three cases: "Path=a=b" splits at the first '=', so the value keeps the second one. "Silent"
  // has no '=' and no value. "Title=" has an '=' but an empty value.
  const auto lines = ReadAllLines("Path=a=b\nSilent\nTitle=\n", true);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].keyword, "Path");
  EXPECT_EQ(lines[0].value, "a=b");
  EXPECT_TRUE(lines[0].hasEquals);
  EXPECT_EQ(lines[1].keyword, "Silent");
  EXPECT_EQ(lines[1].value, "");
  EXPECT_FALSE(lines[1].hasEquals);
  EXPECT_EQ(lines[2].keyword, "Title");
  EXPECT_TRUE(lines[2].hasEquals);
}

TEST(ScriptLineTest, WithoutValueTheEqualsIsOrdinary) {
  // Without a value buffer the whole line, '=' included, stays in the keyword, and hasEquals stays
  // false.
  const auto lines = ReadAllLines("a=b\n", false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].keyword, "a=b");
  EXPECT_FALSE(lines[0].hasEquals);
}

TEST(ScriptLineTest, LineEndRules) {
  struct Case {
    const char* text;
    std::vector<std::string> keywords;
  } cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      // A carriage return takes the next character with it, whatever it is.
      {"a\rXb", {"a", "b"}},
      // A carriage return at the very end ends the text without reading past it.
      {"a\r", {"a"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // Each case is read with values on, so only the line-end handling differs between cases.
    // "a\n\nb" shows that an empty line is still reported as its own line.
    const auto lines = ReadAllLines(c.text, true);
    std::vector<std::string> keywords;
    for (const auto& line : lines) keywords.push_back(line.keyword);
    EXPECT_EQ(keywords, c.keywords) << "text: " << c.text;
  }
}

TEST(ScriptLineTest, LongLineIsCutAndContinued) {
  // The first read stops after 4095 characters and reports cut. The second read goes on with "yz"
  // from the same source line, which is not cut, and the third read gets "next".
  std::string text(4095, 'x');
  text += "yz\nnext";
  const auto lines = ReadAllLines(text.c_str(), true);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].keyword, std::string(4095, 'x'));
  EXPECT_TRUE(lines[0].cut);
  EXPECT_EQ(lines[1].keyword, "yz");
  EXPECT_FALSE(lines[1].cut);
  EXPECT_EQ(lines[2].keyword, "next");
}

TEST(ScriptLineTest, ExpandsEnvironmentInValueOnly) {
  setenv("QIZ_TEST_FOLDER", "Apps", 1);
  unsetenv("QIZ_TEST_UNDEFINED");
  // Only the value is expanded. The keyword keeps "%QIZ_TEST_FOLDER%" as written, while the value
  // becomes "Apps\\Tool". An undefined name and a lone '%' stay unchanged.
  const auto lines = ReadAllLines(
      "%QIZ_TEST_FOLDER%=%QIZ_TEST_FOLDER%\\Tool\nText=%QIZ_TEST_UNDEFINED% 50% done\n", true);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].keyword, "%QIZ_TEST_FOLDER%");
  EXPECT_EQ(lines[0].value, "Apps\\Tool");
  EXPECT_EQ(lines[1].value, "%QIZ_TEST_UNDEFINED% 50% done");
}

// Percent signs as the Windows expansion reads them: a pair around a defined name is replaced,
// any other pair (an empty name, an undefined one) stays as written and the scan goes on behind
// its closing sign.
TEST(ScriptLineTest, PercentPairsThatNameNothingStayAsWritten) {
  setenv("QIZ_TEST_FOLDER", "Apps", 1);
  unsetenv("QIZ_TEST_UNDEFINED");
  struct Case {
    const char* value;
    const char* expanded;
  } cases[] = {
      {"%%QIZ_TEST_FOLDER%", "%%QIZ_TEST_FOLDER%"},
      {"100%%QIZ_TEST_FOLDER%%", "100%%QIZ_TEST_FOLDER%%"},
      {"%QIZ_TEST_UNDEFINED%QIZ_TEST_FOLDER%", "%QIZ_TEST_UNDEFINED%QIZ_TEST_FOLDER%"},
      {"%%%QIZ_TEST_FOLDER%", "%%Apps"},
      {"a%QIZ_TEST_FOLDER%%QIZ_TEST_FOLDER%b", "aAppsAppsb"},
      {"50%", "50%"},
  };
  // Trace of "%%%QIZ_TEST_FOLDER%": the first pair "%%" names nothing, so it stays, and the scan
  // resumes after its second sign. "%QIZ_TEST_FOLDER%" then becomes "Apps", giving "%%Apps".
  for (const Case& c : cases) {
    const auto lines = ReadAllLines((std::string("Text=") + c.value).c_str(), true);
    ASSERT_EQ(lines.size(), 1u) << c.value;
    EXPECT_EQ(lines[0].value, c.expanded) << c.value;
  }
}

TEST(ScriptLineTest, ExpandedValueIsBoundedByTheBuffer) {
  // Two 3000-character expansions would make 6000 characters. The value is cut to 4095, so the
  // limit falls in the middle of the second variable rather than at a variable boundary.
  setenv("QIZ_TEST_LONG", std::string(3000, 'v').c_str(), 1);
  const auto lines = ReadAllLines("Text=%QIZ_TEST_LONG%%QIZ_TEST_LONG%", true);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].value, std::string(4095, 'v'));
}

// ReadScriptBlock returns memory that the caller releases with FreeMemory. The text is copied out
// first so that the check compares a std::string after the memory is freed.
std::string ReadBlock(const char* text) {
  char* block = ReadScriptBlock(text);
  std::string copy = block;
  FreeMemory(block);
  return copy;
}

// Calls SplitScriptField exactly ScriptFieldCount times, passing each returned cursor to the next
// call. Once the input runs out, the remaining fields come back empty.
std::vector<std::string> SplitAll(const char* value) {
  std::vector<std::string> fields;
  char field[ScriptLineSize];
  const char* cursor = value;
  for (int i = 0; i < ScriptFieldCount; ++i) {
    cursor = SplitScriptField(cursor, field, sizeof field);
    fields.push_back(field);
  }
  return fields;
}

TEST(ScriptFieldTest, FieldRules) {
  struct Case {
    const char* value;
    std::vector<std::string> fields;  // the first fields; the rest must be empty
  } cases[] = {
      {"D,app.exe,Sub,Desc", {"D", "app.exe", "Sub", "Desc"}},
      {"a,  \tb", {"a", "b"}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\"\",x", {"", "x"}},
      {"a,\"\"", {"a", ""}},
      {"\"\"x,y", {"\"x", "y"}},
      {"a\"b,c", {"a\"b", "c"}},
      {"a,b\"", {"a", "b\""}},
      {",,c", {"", "", "c"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // Traced rules: a doubled quote inside quotes gives one quote, so "\"say \"\"hi\"\"\"" becomes
    // say "hi". A quote after the start of a field is ordinary text. Blanks and tabs after a comma
    // are skipped.
    auto fields = SplitAll(c.value);
    std::vector<std::string> expected = c.fields;
    expected.resize(ScriptFieldCount);
    EXPECT_EQ(fields, expected) << "value: " << c.value;
  }
}

TEST(ScriptFieldTest, NullCursorAndSmallBuffer) {
  char field[4] = "zzz";
  // A null cursor clears the field and returns null, which lets SplitAll keep calling past the
  // end.
  EXPECT_EQ(SplitScriptField(nullptr, field, sizeof field), nullptr);
  EXPECT_STREQ(field, "");
  // The 4-byte buffer keeps "abc". The rest of the field up to the comma is skipped, so the next
  // field starts at "g".
  const char* next = SplitScriptField("abcdef,g", field, sizeof field);
  EXPECT_STREQ(field, "abc");
  EXPECT_STREQ(next, "g");
}

TEST(ScriptBlockTest, BlockRules) {
  struct Case {
    const char* text;
    const char* block;
  } cases[] = {
      {"{\r\nline one  \r\nA=B\r\n}\r\nafter", "line one\r\nA=B\r\n"},
      {"first\nsecond", "first\r\nsecond\r\n"},
      // Brace lines are skipped only while the block is empty; later ones are text.
      {"{\n{\nx\n{ y\n}", "x\r\n{ y\r\n"},
      // A closing brace ends the block whatever follows it on the line.
      {"a\n} trailing\nb", "a\r\n"},
      {"", ""},
  };
  // Lines are rejoined with "\r\n" and lose their trailing blanks. Text without braces is read to
  // its end as one block.
  for (const Case& c : cases) EXPECT_EQ(ReadBlock(c.text), c.block) << "text: " << c.text;
}

TEST(ScriptBlockTest, StopsBeforeTheLineThatPassesTheLimit) {
  std::string text;
  // The sum of 66 lines is checked against the buffer before a line is added, so the block stops
  // at a whole line.
  const std::string line(998, 'a');  // 998 characters + CR LF = 1000 per line
  for (int i = 0; i < 70; ++i) text += line + "\n";
  const std::string block = ReadBlock(text.c_str());
  // 65 lines make 65000; the 66th would put 65998 > 65531 characters in the buffer.
  EXPECT_EQ(block.size(), 65000u);
}

TEST(ScriptBlockTest, CutLineIsJoinedWithoutLineBreak) {
  // The reader returns the 4095 characters as a cut piece, and the block joins "tail" to it with
  // no line break. Only the real line end adds "\r\n".
  std::string text = std::string(4095, 'x') + "tail\n";
  const std::string block = ReadBlock(text.c_str());
  EXPECT_EQ(block, std::string(4095, 'x') + "tail\r\n");
}

// In these cases "\\n" becomes a newline and "\\\\" becomes one backslash. "\\t" and a trailing
// lone backslash stay as written. In "\\\\n" the pair is consumed first, so the n stays a letter.
TEST(UnescapeQuestionTest, Escapes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Go on?\\nReally", "Go on?\nReally"},
      {"C:\\\\Temp", "C:\\Temp"},
      {"a\\tb\\", "a\\tb\\"},
      {"\\\\n", "\\n"},
  };
  for (const Case& c : cases) {
    std::string buffer = c.in;
    // The unescaping is done in place and can only shorten the text. The std::string keeps its old
    // size, so the check uses EXPECT_STREQ, which stops at the new terminator.
    UnescapeQuestion(&buffer[0]);
    EXPECT_STREQ(buffer.c_str(), c.out) << "in: " << c.in;
  }
}

}  // namespace
}  // namespace qiz
