// The HTML text conversions of the dialog texts: plain text to HTML in place, HTML to plain text,
// and the document the browser loads, each with the room its contract promises is enough.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  const size_t length = text.size();
  qiz::LooksLikeHtml(text.c_str());

  // HtmlToPlain never grows the text: strlen + 1 bytes are enough.
  char* plain = static_cast<char*>(malloc(length + 1));
  size_t written = qiz::HtmlToPlain(text.c_str(), plain, length + 1);
  if (written > length || strlen(plain) != written) abort();
  free(plain);

  // What the text control shows, in the room PlainTextRoomFor promises.
  const size_t controlRoom = qiz::PlainTextRoomFor(length);
  char* control = static_cast<char*>(malloc(controlRoom));
  written = qiz::PlainTextForControl(text.c_str(), control, controlRoom);
  if (written >= controlRoom || strlen(control) != written) abort();
  free(control);

  // PlainToHtml in place with exactly the promised room.
  const size_t room = qiz::HtmlRoomFor(length);
  char* html = static_cast<char*>(malloc(room));
  memcpy(html, text.c_str(), length + 1);
  if (!qiz::PlainToHtml(html, room)) abort();
  if (strlen(html) >= room) abort();

  // The document with and without the charset head, in the promised room and in a tight one.
  for (bool charset : {false, true}) {
    if (!qiz::BuildHtmlDocument(text.c_str(), charset, html, room)) abort();
    qiz::BuildHtmlDocument(text.c_str(), charset, html, length / 2 + 1);
  }
  free(html);
  return 0;
}
