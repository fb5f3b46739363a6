#include "ui/html_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qiz {

const char PlainHtmlStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

namespace {

const char HtmlOpen[] = "<html>";
const char HtmlClose[] = "</html>";
const char Utf8Head[] =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `text` starts with `prefix` (lower-case ASCII) in any letter case.
bool StartsNoCase(const char* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    if (LowerAscii(*text) != *prefix) return false;  // also stops at the end of `text`
  }
  return true;
}

// Length of the line break at `p`: 2 for CR LF, 1 for a lone LF, 0 for none. Texts written on
// Windows use CR LF; scripts packed on other systems often carry bare LF.
size_t LineBreakAt(const char* p) {
  if (p[0] == '\r' && p[1] == '\n') return 2;
  if (p[0] == '\n') return 1;
  return 0;
}

// Appends bytes to a bounded output; remembers overflow instead of writing past the end.
struct BoundedOut {
  char* out;
  size_t size;  // bytes available, including the terminating zero
  size_t length = 0;
  bool overflow = false;

  void put(const char* text, size_t n) {
    if (overflow || length + n + 1 > size) {
      overflow = true;
      return;
    }
    memcpy(out + length, text, n);
    length += n;
  }
  void put(const char* text) { put(text, strlen(text)); }
  // `put` keeps length + 1 <= size, so the terminator always fits.
  void finish() { out[length] = 0; }
};

}  // namespace

bool LooksLikeHtml(const char* text) {
  for (const char* p = strstr(text, "</"); p != nullptr; p = strstr(p + 2, "</")) {
    for (size_t i = 2; i < 2 + 18 && p[i] != 0; ++i) {
      if (p[i] == '>') return true;
    }
  }
  return false;
}

bool PlainToHtml(char* buffer, size_t capacity) {
  size_t length = strlen(buffer);
  char* source = static_cast<char*>(malloc(length + 1));
  if (source == nullptr) return false;
  memcpy(source, buffer, length + 1);

  char* result = static_cast<char*>(malloc(capacity));
  if (result == nullptr) {
    free(source);
    return false;
  }
  BoundedOut out{result, capacity};
  out.put(PlainHtmlStyle);
  for (const char* p = source; *p != 0;) {
    size_t first = LineBreakAt(p);
    if (first != 0 && LineBreakAt(p + first) != 0) {
      // A blank line: k consecutive line breaks become k - 1 "<br>".
      p += first;
      for (size_t more = LineBreakAt(p); more != 0; more = LineBreakAt(p)) {
        out.put("<br>");
        p += more;
      }
      continue;
    }
    if (*p == ' ' && p > source && p[-1] == ' ') {
      out.put("&nbsp;");
    } else {
      out.put(p, 1);
    }
    ++p;
  }
  bool fits = !out.overflow;
  if (fits) {
    out.finish();
    memcpy(buffer, result, out.length + 1);
  }
  free(result);
  free(source);
  return fits;
}

namespace {

// Longest entity looked at, "&" and ";" included ("&#x10FFFF;" is 10).
constexpr size_t EntityLimit = 20;

struct NamedEntity {
  const char* name;
  uint32_t codePoint;
};

// The named entities decoded; others stay as written.
const NamedEntity NamedEntities[] = {
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", ' '},     {"copy", 0xA9},     {"reg", 0xAE},     {"trade", 0x2122}, {"deg", 0xB0},
    {"laquo", 0xAB},   {"raquo", 0xBB},    {"euro", 0x20AC},  {"hellip", 0x2026}, {"ndash", 0x2013},
    {"mdash", 0x2014}, {"bull", 0x2022},   {"middot", 0xB7},
};

// Tags after which the text goes on in a new line; the closing ones of the first group also
// leave an empty line.
const char* const ParagraphTags[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6"};
const char* const LineTags[] = {"div", "li", "ul", "ol", "dl", "dt", "dd", "tr", "table",
                                "blockquote", "pre", "hr", "center", "address", "title", "body"};
const char* const CellTags[] = {"td", "th"};

// The code point of the entity `name` (`length` bytes between "&" and ";"); false when unknown.
bool DecodeEntity(const char* name, size_t length, uint32_t* codePoint) {
  if (length >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    size_t i = hex ? 2 : 1;
    if (i == length) return false;
    uint32_t value = 0;
    for (; i < length; ++i) {
      char c = LowerAscii(name[i]);
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else {
        return false;
      }
      value = value * (hex ? 16 : 10) + digit;
      if (value > 0x10FFFF) return false;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
    *codePoint = value;
    return true;
  }
  for (const NamedEntity& entity : NamedEntities) {
    if (strlen(entity.name) == length && memcmp(entity.name, name, length) == 0) {
      *codePoint = entity.codePoint;
      return true;
    }
  }
  return false;
}

// True when the tag at `p` ('<') is named `name` (lower case), opening or closing.
bool TagIs(const char* p, const char* name, bool* closing) {
  const char* q = p + 1;
  *closing = *q == '/';
  if (*closing) ++q;
  if (!StartsNoCase(q, name)) return false;
  char after = q[strlen(name)];
  return after == '>' || after == ' ' || after == '/' || after == '\t' || after == '\r' ||
         after == '\n';
}

template <size_t N>
bool TagInList(const char* p, const char* const (&names)[N], bool* closing) {
  for (const char* name : names) {
    if (TagIs(p, name, closing)) return true;
  }
  return false;
}

// The bounded output of HtmlToPlain.
struct PlainOut {
  char* out;
  size_t size;
  size_t length = 0;

  void put(char c) {
    if (length + 1 < size) out[length++] = c;
  }
  bool atLineStart() const { return length == 0 || out[length - 1] == '\n'; }
  bool lastIsBlank() const { return length > 0 && out[length - 1] == ' '; }
  void dropTrailingBlank() {
    if (lastIsBlank()) --length;
  }
  void lineBreak() {
    dropTrailingBlank();
    put('\r'), put('\n');
  }
  // Goes on in a new line unless already at the start of one (or of the text).
  void newLine() {
    dropTrailingBlank();
    if (!atLineStart()) lineBreak();
  }
  // Leaves one empty line behind the text written so far.
  void emptyLine() {
    newLine();
    if (length == 0) return;
    const bool emptyBefore = length >= 3 && out[length - 3] == '\n';
    if (!emptyBefore) lineBreak();
  }
};

}  // namespace

size_t HtmlToPlain(const char* text, char* out, size_t outSize, CodePointWriter writer) {
  if (outSize == 0) return 0;
  const bool html = LooksLikeHtml(text);
  PlainOut plain{out, outSize};

  for (const char* p = text; *p != 0;) {
    if (*p == '<') {
      bool closing = false;
      if (StartsNoCase(p, "<br>") || StartsNoCase(p, "<br/>") || StartsNoCase(p, "<br ")) {
        plain.lineBreak();
      } else if (StartsNoCase(p, "<style>") || StartsNoCase(p, "<script>")) {
        const char* end = p[2] == 't' || p[2] == 'T' ? "</style>" : "</script>";
        while (*p != 0 && !StartsNoCase(p, end)) ++p;
        if (*p != 0) p += strlen(end);
        continue;
      } else if (html && TagInList(p, ParagraphTags, &closing)) {
        if (closing) {
          plain.emptyLine();
        } else {
          plain.newLine();
        }
      } else if (html && TagInList(p, LineTags, &closing)) {
        plain.newLine();
      } else if (html && TagInList(p, CellTags, &closing)) {
        // "<td>" (4 bytes) gives at most one tab.
        if (!closing && !plain.atLineStart()) {
          plain.dropTrailingBlank();
          plain.put('\t');
        }
      } else if (!html && StartsNoCase(p, "</p>")) {
        plain.put('\r'), plain.put('\n'), plain.put('\r'), plain.put('\n');
      }
      while (*p != 0 && *p != '>') ++p;
      if (*p != 0) ++p;
      continue;
    }
    char c = *p;
    if (html && (c == '\r' || c == '\n' || c == '\t')) c = ' ';
    if (html && c == '&') {
      const char* end = nullptr;
      for (size_t i = 1; i < EntityLimit && p[i] != 0; ++i) {
        if (p[i] == ';') {
          end = p + i;
          break;
        }
      }
      uint32_t codePoint = 0;
      if (end != nullptr && DecodeEntity(p + 1, static_cast<size_t>(end - p - 1), &codePoint)) {
        const size_t entityLength = static_cast<size_t>(end - p) + 1;
        if (codePoint < 0x80) {
          // "&nbsp;" is a blank that stays; every other ASCII entity is its character.
          plain.put(static_cast<char>(codePoint));
          p = end + 1;
          continue;
        }
        // The character never takes more room than its entity.
        const size_t left = outSize - 1 - plain.length;
        const size_t room = entityLength < left ? entityLength : left;
        const size_t written = writer != nullptr ? writer(codePoint, out + plain.length, room) : 0;
        if (written > 0 && written <= room) {
          plain.length += written;
          p = end + 1;
          continue;
        }
      }
    }
    const bool afterCell = plain.length > 0 && out[plain.length - 1] == '\t';
    if (c == ' ' && (plain.lastIsBlank() || (html && (plain.atLineStart() || afterCell)))) {
      ++p;
      continue;
    }
    plain.put(c);
    ++p;
  }
  if (html) {
    // Line ends of closing tags at the end of the text show nothing.
    while (plain.length > 0 && strchr(" \t\r\n", out[plain.length - 1]) != nullptr) --plain.length;
  }
  out[plain.length] = 0;
  return plain.length;
}

size_t PlainTextForControl(const char* text, char* out, size_t outSize, CodePointWriter writer) {
  if (outSize == 0) return 0;
  if (LooksLikeHtml(text)) return HtmlToPlain(text, out, outSize, writer);
  size_t length = 0;
  auto put = [&](char c) {
    if (length + 1 < outSize) out[length++] = c;
  };
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '\n' && (p == text || p[-1] != '\r')) put('\r');
    put(*p);
  }
  out[length] = 0;
  return length;
}

bool BuildHtmlDocument(const char* text, bool withCharset, char* out, size_t outSize) {
  if (outSize == 0) return false;
  BoundedOut doc{out, outSize};
  doc.put(HtmlOpen);
  if (withCharset) doc.put(Utf8Head);
  const char* body = text;
  while (*body == ' ') ++body;
  if (StartsNoCase(body, HtmlOpen)) {
    doc.put(body + strlen(HtmlOpen));
  } else {
    doc.put(text);
    doc.put(HtmlClose);
  }
  doc.finish();
  if (doc.overflow) return false;
  if (!LooksLikeHtml(text)) return PlainToHtml(out, outSize);
  return true;
}

}  // namespace qiz
