// Texts from an archive or the user as the console and the prompt dialogs show them: control and
// bidirectional formatting characters escaped as the log shows them (EscapeAnsiForDisplay), so a
// name cannot move the cursor, break a line, set the terminal's modes or reorder the text around
// it to hide its real extension.
#pragma once
#include <cstddef>

#include "platform/text.h"

namespace qiz {

// One name or one-line text, escaped.
class ShownText {
 public:
  explicit ShownText(const char* text) { EscapeAnsiForDisplay(text ? text : "", shown, sizeof shown); }
  const char* c_str() const { return shown; }

 private:
  char shown[MaxPathSize * DisplayEscapeGrowth];
};

// A message of several lines (a write error naming its file, an error summary): each line
// escaped, the message's own line breaks ('\n') kept.
class ShownMessage {
 public:
  explicit ShownMessage(const char* text);
  const char* c_str() const { return shown; }

 private:
  char shown[4 * MaxPathSize * DisplayEscapeGrowth];
};

// After an edit field filled with the shown form of `name` (nameSize) was left with `typed`:
// unchanged, the field stands for `name` itself, which stays (an escape that nobody typed is not
// taken as part of a name); changed, the typed text becomes the name, cut to `room` - 1
// characters.
void TakeEditedName(const char* typed, size_t room, char* name, size_t nameSize);

}  // namespace qiz
