// Text conversions behind the HTML view: plain text to simple HTML, HTML to readable plain text,
// and the document the browser control is fed. Portable; no window or COM here.
#pragma once
#include <cstddef>

namespace qiz {

// Style sheet that starts every text converted by PlainToHtml.
extern const char PlainHtmlStyle[];

// True when `text` contains "</" followed within the next 18 characters by ">".
bool LooksLikeHtml(const char* text);

// Room a buffer needs so that PlainToHtml (or BuildHtmlDocument) can expand `length` bytes of text.
inline size_t HtmlRoomFor(size_t length) { return length * 6 + 256; }

// Turns plain text into simple HTML in place: the style sheet, then the text with each run of
// k >= 2 line breaks (CR LF, or a lone LF) replaced by k - 1 "<br>" and every blank that follows a
// blank replaced by "&nbsp;"; single line breaks are kept. `capacity` is the size of `buffer`.
// Returns false, leaving the buffer unchanged, when the result would not fit or memory is short.
bool PlainToHtml(char* buffer, size_t capacity);

// Writes the readable text of `text` into `out` (always zero-terminated when outSize > 0): tags are
// dropped, "</p>" gives two line breaks and "<br>" one, "<style>" blocks vanish; in HTML text line
// breaks fold into blanks and entities are dropped; a blank never follows a blank. The result is
// never longer than `text`, so a buffer of strlen(text) + 1 bytes always suffices.
// Returns the length written.
size_t HtmlToPlain(const char* text, char* out, size_t outSize);

// Builds the document the browser loads: "<html>", with `withCharset` a head declaring UTF-8,
// then `text` (without its own leading "<html>" when it has one, else followed by "</html>"),
// and, when `text` does not look like HTML, the whole document passed through PlainToHtml.
// Returns false when it does not fit into `out` (HtmlRoomFor(strlen(text)) always fits).
bool BuildHtmlDocument(const char* text, bool withCharset, char* out, size_t outSize);

}  // namespace qiz
