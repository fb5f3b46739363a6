// The self-extractor's command line: the tail handed on to setup programs, the silent switch and
// the switches of unattended deployment.
#pragma once
#include <cstdint>

#include "platform/text.h"

namespace qiz {

struct SfxSession;

struct CommandLine {
  char commandTail[1024];  // from the first blank or slash after the program path; may be empty
  bool silent;  // "/s" or "-s" (either case) followed by a blank or the end, outside quotes
  // The deployment switches. Each is a whole word of the tail (at its start or after a blank,
  // outside quotes, ended by a blank or the end); a value may be quoted. The tail itself keeps
  // them: setup programs see the same tail as before.
  bool progressOnly;  // "/progress": unattended, the dialog shows the progress only
  bool extractOnly;   // "/x": extract, but start no pre-setup or setup program, make no shortcut
  bool usage;         // "/?": show the usage and end
  char destination[MaxPathSize];  // "/D=FOLDER": the rest of the line, blanks included
  char logFile[MaxPathSize];      // "/log=FILE"
  char passwordFile[MaxPathSize];  // "/password-file=FILE": the password is its first line
  char passwordVariable[128];      // "/password-env=NAME": the password is that variable's value
};

// Parses a raw command line (the program path first, possibly quoted).
void ParseCommandLine(const char* raw, CommandLine& result);
// Parses into the session: commandTail, silentMode 1 with silentFromCommandLine when silent,
// and the deployment switches (silentMode 2 for /progress, both unattended: nothing modal).
void ParseCommandLine(const char* raw, SfxSession& session);

}  // namespace qiz
