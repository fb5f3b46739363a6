#include "ui/html_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qiz {
namespace {

std::string ToHtml(const std::string& text) {
  std::vector<char> buffer(HtmlRoomFor(text.size()));
  memcpy(buffer.data(), text.c_str(), text.size() + 1);
  EXPECT_TRUE(PlainToHtml(buffer.data(), buffer.size()));
  return buffer.data();
}

std::string ToPlain(const std::string& text) {
  std::vector<char> out(text.size() + 1);
  size_t length = HtmlToPlain(text.c_str(), out.data(), out.size());
  EXPECT_EQ(length, strlen(out.data()));
  return out.data();
}

std::string Document(const std::string& text, bool withCharset) {
  std::vector<char> out(HtmlRoomFor(text.size()));
  EXPECT_TRUE(BuildHtmlDocument(text.c_str(), withCharset, out.data(), out.size()));
  return out.data();
}

TEST(LooksLikeHtml, NeedsClosingTagEndWithinEighteenCharacters) {
  struct Case {
    const char* text;
    bool html;
  } cases[] = {
      {"<b>bold</b>", true},
      {"a </p> b", true},
      {"</12345678901234567>", true},    // '>' is the 18th character after "</"
      {"</123456789012345678>", false},   // '>' is the 19th
      {"x </ y\r\n</li>", true},         // a later "</" counts
      {"a < b > c", false},
      {"<b>bold", false},
      {"</", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeHtml(c.text), c.html) << c.text;
}

TEST(PlainToHtml, BlankLinesAndRepeatedBlanks) {
  const std::string style = PlainHtmlStyle;
  struct Case {
    const char* plain;
    const char* html;  // after the style sheet
  } cases[] = {
      {"one\r\ntwo", "one\r\ntwo"},                 // single line break kept
      {"one\r\n\r\ntwo", "one<br>two"},             // k = 2 gives one <br>
      {"one\r\n\r\n\r\n\r\ntwo", "one<br><br><br>two"},
      {"one\n\n\ntwo", "one<br><br>two"},           // bare LF line breaks
      {"a  b   c", "a &nbsp;b &nbsp;&nbsp;c"},
      {"  lead", " &nbsp;lead"},
      {"end\r\n\r\n", "end<br>"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToHtml(c.plain), style + c.html) << c.plain;
}

TEST(PlainToHtml, RefusesWhenTheBufferIsTooSmall) {
  char buffer[40] = "a  b";
  EXPECT_FALSE(PlainToHtml(buffer, sizeof buffer));  // the style sheet alone nearly fills it
  EXPECT_STREQ(buffer, "a  b");

  // The design's room of 6 x length + 256 holds the worst case: blanks only.
  std::string blanks(1000, ' ');
  std::string html = ToHtml(blanks);
  EXPECT_EQ(html.size(), strlen(PlainHtmlStyle) + 1 + 999 * 6);
}

TEST(HtmlToPlain, TagsEntitiesAndBlanks) {
  struct Case {
    const char* html;
    const char* plain;
  } cases[] = {
      {"<p>First</p>Second", "First\r\n\r\nSecond"},
      {"<P>First</P>x", "First\r\n\r\nx"},
      {"a<br>b<BR>c", "a\r\nb\r\nc"},
      {"<style>p{x:1}</style><b>bold</b>", "bold"},
      {"<STYLE>never closed <b>x</b>", ""},
      {"<ul><li>item</li></ul>", "item"},
      {"line\r\nbreak</b>", "line break"},            // HTML: line breaks fold into blanks
      {"\r\nlead</b>", "lead"},                      // ... but not at the start
      {"a \r\nb</b>", "a b"},                        // ... nor after a blank
      {"a&nbsp;&amp;b</b>", "ab"},                   // entities dropped
      {"a & b;</b>", "a "},                          // "&" then ";" within 19: dropped as entity
      {"a & 12345678901234567890;</b>", "a & 12345678901234567890;"},  // ";" too far away
      {"plain & text;\r\nkept", "plain & text;\r\nkept"},              // not HTML: kept
      {"a   b", "a b"},
      {"unterminated <tag", "unterminated "},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPlain(c.html), c.plain) << c.html;
}

TEST(HtmlToPlain, StaysInsideTheOutputBuffer) {
  char out[6];
  memset(out, 'x', sizeof out);
  EXPECT_EQ(HtmlToPlain("abcdefghij", out, sizeof out), 5u);
  EXPECT_STREQ(out, "abcde");
}

TEST(HtmlFallback, PlainTextRoundTripKeepsParagraphs) {
  // What the text control shows when no browser is available: plain text goes through
  // PlainToHtml and back.
  EXPECT_EQ(ToPlain(ToHtml("Welcome  to\r\nthe setup.\r\n\r\nPress Install.")),
            "Welcome to the setup.\r\nPress Install.");
  // A script text with a paragraph end tag shows an empty line after the paragraph.
  EXPECT_EQ(ToPlain("<p>Read this.</p>Then install."), "Read this.\r\n\r\nThen install.");
}

TEST(BuildHtmlDocument, WrapsOnceAndDeclaresTheCharset) {
  const std::string head =
      "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
  EXPECT_EQ(Document("<b>x</b>", true), "<html>" + head + "<b>x</b></html>");
  EXPECT_EQ(Document("<b>x</b>", false), "<html><b>x</b></html>");
  // A text with its own <html> is not wrapped again and gets no added </html>.
  EXPECT_EQ(Document("  <HTML><body><b>x</b></body></html>", false),
            "<html><body><b>x</b></body></html>");
  // Plain text: the whole document is converted.
  EXPECT_EQ(Document("a  b", false),
            std::string(PlainHtmlStyle) + "<html>a &nbsp;b</html>");
}

TEST(BuildHtmlDocument, FailsRatherThanOverflow) {
  char out[16];
  EXPECT_FALSE(BuildHtmlDocument("<b>some longer text</b>", true, out, sizeof out));
}

}  // namespace
}  // namespace qiz
