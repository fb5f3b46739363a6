#include "driver/command_line.h"

#include "driver/sfx_session.h"
#include "platform/text.h"

namespace qiz {

void ParseCommandLine(const char* raw, CommandLine& result) {
  result.commandTail[0] = 0;
  result.silent = false;
  const char* p = raw;
  if (*p == '"') {
    p = FindChar(p + 1, '"');
    if (p == nullptr) return;  // unterminated quote: no tail, no switch
  }
  const char* tail = FindAny(p, " /");
  if (tail == nullptr) return;
  CopyText(result.commandTail, sizeof(result.commandTail), tail);

  const char* t = result.commandTail;
  int32_t quotes = 0;
  bool sawNonBlank = false;
  for (int32_t i = 0; t[i] != 0; i++) {
    if (t[i] == '"') quotes++;
    if (t[i] != ' ') sawNonBlank = true;
    if (t[i] == '"' || (quotes & 1) != 0) continue;
    bool switchChar = t[i] == '/' || (t[i] == '-' && (i == 0 || t[i - 1] == ' '));
    if (switchChar && (t[i + 1] == 's' || t[i + 1] == 'S') && (t[i + 2] == 0 || t[i + 2] == ' ')) {
      result.silent = true;
      break;
    }
  }
  if (!sawNonBlank) result.commandTail[0] = 0;
}

void ParseCommandLine(const char* raw, SfxSession& session) {
  CommandLine parsed;
  ParseCommandLine(raw, parsed);
  CopyText(session.commandTail, sizeof(session.commandTail), parsed.commandTail);
  if (parsed.silent) {
    session.silentMode = 1;
    session.silentFromCommandLine = true;
  }
}

}  // namespace qiz
