#include "ui/html_text.h"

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

size_t HtmlToPlain(const char* text, char* out, size_t outSize) {
  if (outSize == 0) return 0;
  const bool html = LooksLikeHtml(text);
  size_t length = 0;
  auto put = [&](char c) {
    if (length + 1 < outSize) out[length++] = c;
  };
  auto lastIsBlank = [&]() { return length > 0 && out[length - 1] == ' '; };

  for (const char* p = text; *p != 0;) {
    if (*p == '<') {
      if (StartsNoCase(p, "</p>")) {
        put('\r'), put('\n'), put('\r'), put('\n');
        p += 4;
      } else if (StartsNoCase(p, "<br>")) {
        put('\r'), put('\n');
        p += 4;
      } else if (StartsNoCase(p, "<style>")) {
        p += 7;
        while (*p != 0 && !StartsNoCase(p, "</style>")) ++p;
        if (*p != 0) p += 8;
      } else {
        while (*p != 0 && *p != '>') ++p;
        if (*p != 0) ++p;
      }
      continue;
    }
    char c = *p;
    if (html && (c == '\r' || c == '\n')) {
      if (length > 0 && !lastIsBlank()) put(' ');
      ++p;
      continue;
    }
    if (html && c == '&') {
      const char* end = nullptr;
      for (size_t i = 1; i <= 19 && p[i] != 0; ++i) {
        if (p[i] == ';') {
          end = p + i;
          break;
        }
      }
      if (end != nullptr) {
        p = end + 1;
        continue;
      }
    }
    if (c == ' ' && lastIsBlank()) {
      ++p;
      continue;
    }
    put(c);
    ++p;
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
