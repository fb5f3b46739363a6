// The text console of the process (used by the console user interface).
#pragma once
#include <cstddef>

namespace qiz {

// Standard input is an interactive terminal.
bool StdinIsTerminal();
// Writes text to standard output, or to standard error with toErrorStream.
void WriteConsoleText(const char* text, bool toErrorStream);
// Reads one line from standard input without its line end; with hidden, typed characters are
// not echoed. False at the end of input.
bool ReadConsoleLine(char* out, size_t outSize, bool hidden);
// The reading part of ReadConsoleLine, shared by the backends, which handle the echo: one line
// from standard input without its line end; false, with `out` empty, at the end of input.
bool ReadStdinLine(char* out, size_t outSize);

}  // namespace qiz
