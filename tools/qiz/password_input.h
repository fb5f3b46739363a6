// Passwords for the qiz tool: from a file, from the terminal without echo, or from -p (which
// other users can see in the process list). Every buffer here holds MaxPasswordSize bytes and is
// wiped by its owner when done.
#pragma once
#include <cstddef>

namespace qiz {

// Reads the first line of the file at `path` (without its line end) into `out`. False, with a
// message on standard error, when the file cannot be read or the line is empty or too long.
bool ReadPasswordFile(const char* path, char* out);

// Asks on the terminal without echo; with confirm the password is typed twice and both must
// match. False, with a message, when there is no terminal, input ends or the two differ.
bool PromptPassword(char* out, bool confirm);

// Copies a password given on the command line into `out` and overwrites the argument in place so
// that it no longer shows in the process list from now on. False when it is too long.
bool TakePasswordArgument(char* argument, char* out);

}  // namespace qiz
