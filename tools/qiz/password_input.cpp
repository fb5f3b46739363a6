/*
 * Brings a password into a caller's buffer of MaxPasswordSize bytes from one of three sources: the
 * first line of a file, the terminal without echo, or a command-line argument. Each function
 * prints its own message on standard error and returns false on failure. Each wipes the temporary
 * copies it made, and PromptPassword also wipes `out` when it fails.
 */
#include "tools/qiz/password_input.h"

#include <cstdio>
#include <cstring>

#include "platform/memory_wipe.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace qiz {

bool ReadPasswordFile(const char* path, char* out) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) {
    fprintf(stderr, "qiz: cannot read the password file %s\n", path);
    return false;
  }
  // One byte more than a password may have, to tell a long line from a fitting one.
  char line[MaxPasswordSize + 1];
  size_t length = 0;
  int c;
  bool tooLong = false;
  // Reading stops at the first CR or LF, so CR LF and bare LF files give the same password, and
  // the rest of the file is ignored.
  while ((c = fgetc(file)) != EOF && c != '\n' && c != '\r') {
    // Only MaxPasswordSize characters are stored, leaving room for the zero; further characters
    // set tooLong, but reading still runs to the line end.
    if (length + 1 < sizeof line) {
      line[length++] = char(c);
    } else {
      tooLong = true;
    }
  }
  fclose(file);
  line[length] = 0;
  bool ok = false;
  // A line of exactly MaxPasswordSize characters fits `line` but not `out` with its zero, so it is
  // refused too; accepted passwords have at most MaxPasswordSize - 1 characters.
  if (tooLong || length >= MaxPasswordSize) {
    fprintf(stderr, "qiz: the password in %s is longer than %u characters\n", path, unsigned(MaxPasswordSize - 1));
  } else if (length == 0) {
    fprintf(stderr, "qiz: the password file %s is empty\n", path);
  } else {
    memcpy(out, line, length + 1);
    ok = true;
  }
  WipeMemory(line, sizeof line);
  return ok;
}

bool PromptPassword(char* out, bool confirm) {
  if (!StdinIsTerminal()) {
    fputs("qiz: no terminal to ask for the password; use --password-file FILE\n", stderr);
    return false;
  }
  WriteConsoleText("Enter password: ", true);
  bool ok = ReadConsoleLine(out, MaxPasswordSize, true);
  WriteConsoleText("\n", true);
  if (ok && out[0] == 0) {
    fputs("qiz: the password is empty\n", stderr);
    ok = false;
  }
  if (ok && confirm) {
    char again[MaxPasswordSize];
    WriteConsoleText("Enter the password again: ", true);
    // When the second read fails, strcmp is skipped, so the unread `again` is never compared.
    ok = ReadConsoleLine(again, sizeof again, true) && strcmp(again, out) == 0;
    WriteConsoleText("\n", true);
    WipeMemory(again, sizeof again);
    if (!ok) fputs("qiz: the passwords differ\n", stderr);
  }
  // Any failure, including a mismatch, leaves `out` wiped rather than holding the first entry.
  if (!ok) WipeMemory(out, MaxPasswordSize);
  return ok;
}

bool TakePasswordArgument(char* argument, char* out) {
  const size_t length = strlen(argument);
  const bool fits = length < MaxPasswordSize;
  if (fits) {
    memcpy(out, argument, length + 1);
  } else {
    fprintf(stderr, "qiz: the password is longer than %u characters\n", unsigned(MaxPasswordSize - 1));
  }
  // The argument is overwritten even when it is refused; only its `length` characters are wiped,
  // and the terminator stays.
  WipeMemory(argument, length);
  return fits;
}

}  // namespace qiz
