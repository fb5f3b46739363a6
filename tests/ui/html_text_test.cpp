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
      {"<script>a<b</script><b>c</b>", "c"},
      {"<ul><li>item</li></ul>", "item"},
      {"line\r\nbreak</b>", "line break"},            // HTML: line breaks fold into blanks
      {"\r\nlead</b>", "lead"},                      // ... but not at the start
      {"a \r\nb</b>", "a b"},                        // ... nor after a blank
      {"a   b", "a b"},
      {"unterminated <tag", "unterminated "},
      {"plain & text;\r\nkept", "plain & text;\r\nkept"},  // not HTML: entities and lines kept
  };
  for (const Case& c : cases) EXPECT_EQ(ToPlain(c.html), c.plain) << c.html;
}

// Entities are decoded, not dropped: "Terms &amp; conditions" once lost its "&".
TEST(HtmlToPlain, DecodesEntities) {
  struct Case {
    const char* html;
    const char* plain;
  } cases[] = {
      {"<b>Terms &amp; conditions</b>", "Terms & conditions"},
      {"<b>&lt;tag&gt; &quot;q&quot; &apos;a&apos;</b>", "<tag> \"q\" 'a'"},
      {"<b>a&nbsp;&nbsp;b</b>", "a  b"},               // "&nbsp;" blanks stay
      {"<b>&#65;&#x42;&#X43;</b>", "ABC"},
      {"<b>&unknown; & b; &#; &#0; &#xD800; &#1114112;</b>",
       "&unknown; & b; &#; &#0; &#xD800; &#1114112;"},  // kept as written
      {"<b>&AMP;</b>", "&AMP;"},                        // names are case-sensitive
      {"<b>&12345678901234567890;</b>", "&12345678901234567890;"},  // ";" too far away
  };
  for (const Case& c : cases) EXPECT_EQ(ToPlain(c.html), c.plain) << c.html;
}

size_t WriteLatin1(uint32_t codePoint, char* out, size_t room) {
  if (codePoint > 0xFF || room < 1) return 0;
  out[0] = static_cast<char>(codePoint);
  return 1;
}

size_t WriteUtf8(uint32_t codePoint, char* out, size_t room) {
  char bytes[4];
  size_t n;
  if (codePoint < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    bytes[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    n = 2;
  } else if (codePoint < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    bytes[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    bytes[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    n = 4;
  }
  if (n > room) return 0;
  memcpy(out, bytes, n);
  return n;
}

TEST(HtmlToPlain, CharactersBeyondAsciiGoThroughTheWriter) {
  const char* html = "<b>&copy; 2026 &#233;t&eacute; &#x1F600; &euro;</b>";
  std::vector<char> out(strlen(html) + 1);
  HtmlToPlain(html, out.data(), out.size(), WriteLatin1);
  // What the code page lacks (and an entity not in the table) stays as written.
  EXPECT_STREQ(out.data(), "\xA9 2026 \xE9t&eacute; &#x1F600; &euro;");
  HtmlToPlain(html, out.data(), out.size(), WriteUtf8);
  EXPECT_STREQ(out.data(), "\xC2\xA9 2026 \xC3\xA9t&eacute; \xF0\x9F\x98\x80 \xE2\x82\xAC");
  HtmlToPlain(html, out.data(), out.size());
  EXPECT_STREQ(out.data(), "&copy; 2026 &#233;t&eacute; &#x1F600; &euro;");  // no writer
}

// Headings, list items and table cells once ran together ("Version3.0.1").
TEST(HtmlToPlain, BlockTagsStartNewLines) {
  struct Case {
    const char* html;
    const char* plain;
  } cases[] = {
      {"<h1>Release notes</h1><p>Read this.</p>",
       "Release notes\r\n\r\nRead this."},
      {"<table><tr><td>Version</td><td>3.0.1</td></tr><tr><th>Date</th> <td>today</td></tr></table>",
       "Version\t3.0.1\r\nDate\ttoday"},
      {"<ul>\r\n  <li>one</li>\r\n  <li>two\r\n  </li>\r\n</ul>after",
       "one\r\ntwo\r\nafter"},
      {"<div>a</div><div class=\"x\">b</div>c<hr>d", "a\r\nb\r\nc\r\nd"},
      {"<p>one</p>\r\n<p>two</p>", "one\r\n\r\ntwo"},   // no second empty line
      {"x<p>y</p>", "x\r\ny"},
      {"a<br/>b<br class=x>c</b>", "a\r\nb\r\nc"},
      {"<pre>k</pre><lix>not a list item</lix>", "k\r\nnot a list item"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPlain(c.html), c.plain) << c.html;
}

TEST(HtmlToPlain, StaysInsideTheOutputBuffer) {
  char out[6];
  memset(out, 'x', sizeof out);
  EXPECT_EQ(HtmlToPlain("abcdefghij", out, sizeof out), 5u);
  EXPECT_STREQ(out, "abcde");
  // An entity whose character does not fit any more stays cut as written.
  memset(out, 'x', sizeof out);
  HtmlToPlain("<b>abcd&#233;</b>", out, sizeof out, WriteUtf8);
  EXPECT_STREQ(out, "abcd&");
}

std::string ForControl(const std::string& text) {
  std::vector<char> out(PlainTextRoomFor(text.size()));
  size_t length = PlainTextForControl(text.c_str(), out.data(), out.size());
  EXPECT_EQ(length, strlen(out.data()));
  return out.data();
}

TEST(PlainTextForControl, KeepsTheLinesOfPlainText) {
  // Plain text once lost its empty lines and single line breaks on the way to the text control.
  EXPECT_EQ(ForControl("Welcome  to\r\nthe setup.\r\n\r\nPress Install."),
            "Welcome  to\r\nthe setup.\r\n\r\nPress Install.");
  EXPECT_EQ(ForControl("one\ntwo\n\nthree\r\nfour\n"), "one\r\ntwo\r\n\r\nthree\r\nfour\r\n");
  EXPECT_EQ(ForControl("a < b > c & d;"), "a < b > c & d;");  // nothing is taken for markup
  EXPECT_EQ(ForControl("\n\n\n"), "\r\n\r\n\r\n");           // the room's worst case
  // A script text with a paragraph end tag is HTML: an empty line after the paragraph.
  EXPECT_EQ(ForControl("<p>Read this.</p>Then install."), "Read this.\r\n\r\nThen install.");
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
