// The stub's record of a run, reached through Session() from the driver and the front ends. Its
// RunContext part (run state, error state, installed user interface and the fields the prompts
// change) is what it hands down the extraction path; the message table here is the one the
// front end's translator reads (ui/message_table).
#pragma once
#include <cstdint>

#include "platform/message_text.h"
#include "platform/run_context.h"
#include "platform/text.h"

namespace qiz {

struct SfxSession : RunContext {
  MessageTable messages;
  char modulePath[MaxPathSize];
  char commandTail[MaxPathSize];
  int32_t silentMode;  // 0 interactive, 1 silent, 2 unattended with visible dialog
  bool silentFromCommandLine;
  // The deployment switches of the command line (driver/command_line.h).
  bool extractOnly;
  bool showUsage;
  char destinationOverride[MaxPathSize];
  char logFile[MaxPathSize];
  char passwordFile[MaxPathSize];
  char passwordVariable[128];
  // The exit code of a setup program the run waited for; 0 when none was waited for.
  uint32_t setupExitCode;
  uint32_t installedFiles;  // files the extraction wrote
  bool finishMode;  // a clean run waits on its finish state for Finish
  bool skipSetup;   // the finish state's "Start PROGRAM" was cleared: PhaseSetup does not run
  bool tempMode;
  bool tempDeclined;
  bool savePath;
  char* scriptText;  // owned, zero-terminated
  int32_t scriptLength;
  char* dialogText;  // owned or null
  char* licenseText;  // owned or null
  char scriptPath[MaxPathSize];
  char destination[MaxPathSize];  // the destination folder while no start dialog holds it
  char tempFolder[MaxPathSize];  // the TempMode folder this run chose; only it may be removed
  // The start dialog is open: prompts and boxes belong to it and the log goes into it. Its
  // window, pictures and text views are the Windows user interface's own (StartWindows).
  bool dialogOpen;
  bool logStarted;
};

extern SfxSession theSession;
inline SfxSession& Session() { return theSession; }

// Frees the owned texts and the message table and zeroes the record (for tests and tools that
// run several times in one process). The user interface is not destroyed.
void ResetSession();

}  // namespace qiz
