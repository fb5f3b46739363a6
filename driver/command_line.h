// The self-extractor's command line: the tail handed on to setup programs and the silent switch.
#pragma once
#include <cstdint>

namespace qiz {

struct SfxSession;

struct CommandLine {
  char commandTail[1024];  // from the first blank or slash after the program path; may be empty
  bool silent;  // "/s" or "-s" (either case) followed by a blank or the end, outside quotes
};

// Parses a raw command line (the program path first, possibly quoted).
void ParseCommandLine(const char* raw, CommandLine& result);
// Parses into the session: commandTail, and silentMode 1 with silentFromCommandLine when silent.
void ParseCommandLine(const char* raw, SfxSession& session);

}  // namespace qiz
