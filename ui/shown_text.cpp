/*
 * Escapes archive and user texts for display, line by line for several-line messages, and keeps an
 * edited name unless the user really changed its shown form.
 */
#include "ui/shown_text.h"

#include <cstring>

namespace qiz {

ShownMessage::ShownMessage(const char* text) {
  size_t at = 0;
  char line[MaxPathSize];
  for (const char* p = text ? text : "";;) {
    const char* end = FindChar(p, '\n');
    const size_t n = end ? size_t(end - p) : strlen(p);
    // Each line is cut to MaxPathSize - 1 bytes before it is escaped.
    CopyText(line, n + 1 < sizeof line ? n + 1 : sizeof line, p);
    at += EscapeAnsiForDisplay(line, shown + at, sizeof shown - at);
    if (end == nullptr || at + 2 > sizeof shown) break;  // room for the break and the terminator
    shown[at++] = '\n';
    shown[at] = 0;
    p = end + 1;
  }
}

void TakeEditedName(const char* typed, size_t room, char* name, size_t nameSize) {
  // An untouched field keeps the original name, including characters that showed only as escapes.
  if (strcmp(typed, ShownText(name).c_str()) == 0) return;
  CopyText(name, room < nameSize ? room : nameSize, typed);
}

}  // namespace qiz
