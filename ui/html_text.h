// Text conversions behind the HTML view: plain text to simple HTML, HTML to readable plain text,
// and the document the browser control is fed. Portable; no window or COM here.
#pragma once
#include <cstddef>
#include <cstdint>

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

// Writes a character given by its code point (>= 0x80) into `out` in the text's code page; returns
// the bytes written, 0 when it does not fit into `room` bytes or the code page lacks it.
using CodePointWriter = size_t (*)(uint32_t codePoint, char* out, size_t room);

// Writes the readable text of HTML `text` into `out` (always zero-terminated when outSize > 0):
// tags are dropped; block tags (paragraphs, headings, list items, divisions, table rows and so
// on) start a new line, "</p>" and a heading's end leave an empty line after them, "<br>" is one
// line break, and a table cell is set off from the one before by a tab; "<style>" and "<script>"
// blocks vanish. Line breaks in the text fold into blanks, a blank never follows a blank and
// never starts a line. Entities are decoded: the named ones of ASCII characters, "&nbsp;", and
// numeric ones; a character beyond ASCII (numeric, or one of a few named ones such as "&copy;")
// goes through `writer`, and stays as written when there is none or it cannot write it. In text
// that does not look like HTML (LooksLikeHtml) only tags are dropped and runs of blanks shortened
// to one; its line breaks and entities stay. The result is never longer than `text`, so a buffer of strlen(text) + 1
// bytes always suffices. Returns the length written.
size_t HtmlToPlain(const char* text, char* out, size_t outSize, CodePointWriter writer = nullptr);

// Room PlainTextForControl needs for `length` bytes of text.
inline size_t PlainTextRoomFor(size_t length) { return length * 2 + 1; }

// What a plain text control shows for a dialog text when no browser is available: the readable
// text of HTML (HtmlToPlain), or plain text as it is, every line break made CR LF (a multi-line
// edit control breaks lines only there), so that its blank lines and single line breaks stay.
// `out` needs PlainTextRoomFor(strlen(text)) bytes to hold every text. Returns the length written.
size_t PlainTextForControl(const char* text, char* out, size_t outSize, CodePointWriter writer = nullptr);

// Builds the document the browser loads: "<html>", with `withCharset` a head declaring UTF-8,
// then `text` (without its own leading "<html>" when it has one, else followed by "</html>"),
// and, when `text` does not look like HTML, the whole document passed through PlainToHtml.
// Returns false when it does not fit into `out` (HtmlRoomFor(strlen(text)) always fits).
bool BuildHtmlDocument(const char* text, bool withCharset, char* out, size_t outSize);

}  // namespace qiz
