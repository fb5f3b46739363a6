#include "driver/command_line.h"

#include <cstring>

#include "driver/sfx_session.h"
#include "platform/text.h"

namespace qiz {

namespace {

// The value of a switch word from `p` (just after "="), `quoted` when the word began with a
// quote: a quoted part keeps its blanks, the quotes are dropped; the value ends at a blank
// outside quotes. Returns the end.
const char* ReadSwitchValue(const char* p, bool quoted, char* out, size_t size) {
  size_t n = 0;
  for (; *p != 0 && (quoted || *p != ' '); p++) {
    if (*p == '"') {
      quoted = !quoted;
      continue;
    }
    if (n + 1 < size) out[n++] = *p;
  }
  out[n] = 0;
  return p;
}

bool WordIs(const char* word, const char* name) {
  const size_t length = strlen(name);
  return strncmp(word, name, length) == 0 && (word[length] == 0 || word[length] == ' ');
}

bool WordStartsWith(const char* word, const char* prefix) {
  return CompareNoCaseN(word, prefix, strlen(prefix)) == 0;
}

// "/D=": the rest of the line, trailing blanks and enclosing quotes dropped.
void ReadDestination(const char* p, char* out, size_t size) {
  CopyText(out, size, p);
  size_t length = strlen(out);
  while (length > 0 && out[length - 1] == ' ') out[--length] = 0;
  if (length > 0 && out[length - 1] == '"') out[--length] = 0;
  if (out[0] == '"') memmove(out, out + 1, length);
}

// A switch that takes a value: its prefix and where the value goes.
struct ValueSwitch {
  const char* prefix;
  char* value;
  size_t size;
};

// The deployment switches of the tail, whole words only. A switch with a value may also be one
// quoted word ("/log=C:\my logs\a.log"), as tools that quote arguments with blanks pass it.
void ParseDeploymentSwitches(const char* tail, CommandLine& result) {
  const ValueSwitch values[] = {
      {"/log=", result.logFile, sizeof result.logFile},
      {"/password-file=", result.passwordFile, sizeof result.passwordFile},
      {"/password-env=", result.passwordVariable, sizeof result.passwordVariable},
  };
  bool quoted = false;
  for (const char* p = tail; *p != 0; p++) {
    const bool wordStart = p == tail || p[-1] == ' ';
    const bool quotedWord = !quoted && wordStart && p[0] == '"' && p[1] == '/';
    if (*p == '"') quoted = !quoted;
    const char* word = quotedWord ? p + 1 : p;
    if (!quotedWord && (quoted || *p != '/' || !wordStart)) continue;
    if (strncmp(word, "/D=", 3) == 0) {
      // Last on the line, as installers take it: everything after "=" is the folder.
      ReadDestination(quotedWord ? p : word + 3, result.destination, sizeof result.destination);
      if (quotedWord) {
        // The quote came before "/D=": drop the switch name from what was read.
        memmove(result.destination, result.destination + 3, strlen(result.destination + 3) + 1);
      }
      return;
    }
    const char* end = p;
    for (const ValueSwitch& v : values) {
      if (WordStartsWith(word, v.prefix)) end = ReadSwitchValue(word + strlen(v.prefix), quotedWord, v.value, v.size);
    }
    if (!quotedWord) {
      if (WordIs(word, "/progress") || WordIs(word, "/PROGRESS")) result.progressOnly = true;
      if (WordIs(word, "/x") || WordIs(word, "/X")) result.extractOnly = true;
      if (WordIs(word, "/?")) result.usage = true;
    }
    if (end > p) {
      quoted = false;  // the value's own quotes are read
      p = end - 1;
    }
  }
}

}  // namespace

void ParseCommandLine(const char* raw, CommandLine& result) {
  result.commandTail[0] = 0;
  result.silent = false;
  result.progressOnly = false;
  result.extractOnly = false;
  result.usage = false;
  result.destination[0] = 0;
  result.logFile[0] = 0;
  result.passwordFile[0] = 0;
  result.passwordVariable[0] = 0;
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
  if (!sawNonBlank) {
    result.commandTail[0] = 0;
    return;
  }
  ParseDeploymentSwitches(result.commandTail, result);
}

void ParseCommandLine(const char* raw, SfxSession& session) {
  CommandLine parsed;
  ParseCommandLine(raw, parsed);
  CopyText(session.commandTail, sizeof(session.commandTail), parsed.commandTail);
  if (parsed.silent) {
    session.silentMode = 1;
    session.silentFromCommandLine = true;
  } else if (parsed.progressOnly) {
    session.silentMode = 2;
    session.silentFromCommandLine = true;
  }
  session.unattended = session.silentFromCommandLine;
  session.extractOnly = parsed.extractOnly;
  session.showUsage = parsed.usage;
  CopyText(session.destinationOverride, sizeof session.destinationOverride, parsed.destination);
  CopyText(session.logFile, sizeof session.logFile, parsed.logFile);
  CopyText(session.passwordFile, sizeof session.passwordFile, parsed.passwordFile);
  CopyText(session.passwordVariable, sizeof session.passwordVariable, parsed.passwordVariable);
}

}  // namespace qiz
