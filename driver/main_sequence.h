// The spine of the self-extractor: from the raw command line to the exit code. Everything that
// needs a window is reached through a StartFrontEnd, so the sequence runs without one too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/error_state.h"

namespace qiz {

struct SfxSession;
class ScriptHost;

// What the main sequence needs from the user interface.
class StartFrontEnd {
 public:
  virtual ~StartFrontEnd() = default;
  // Loads icon and bitmap into the session, initialises the control libraries and creates the
  // two HTML views (nothing is shown yet).
  virtual void prepare(SfxSession& session) = 0;
  // Runs the start dialog modally. Reading the script, the passes up to PhaseShortcut, the
  // license dialog and the extraction all happen inside; it returns when the dialog has closed,
  // true, or false when the dialog could not be made at all.
  virtual bool runStartDialog(SfxSession& session) = 0;
  // After the dialog and PhaseSetup: destroys the HTML views and releases the control libraries.
  virtual void destroyViews(SfxSession& session) = 0;
  // At the very end: releases icon and bitmap.
  virtual void releaseResources(SfxSession& session) = 0;
};

// The script pass after the start dialog has closed: PhaseSetup, only for a run that nobody
// stopped and that reported no error. The result of the pass (OutOfMemory or Ok).
ExitCode RunSetupPassAfterDialog(SfxSession& session, ScriptHost& host);

// The usage box's text: the option lines of the message table, one a line.
void BuildUsageText(char* out, size_t size);

// The password of an unattended run, from the command line's /password-file= (its first line)
// or /password-env= (the variable, which is then removed so that setup programs do not see it),
// into session.password. False, with the reason logged, when the source gives no password.
bool TakeDeploymentPassword(SfxSession& session);

// Runs the whole self-extractor and returns the exit code (the process is not ended here):
// command line, module path published as "sfxname", message table, the start dialog, the setup
// program when the run ended cleanly, the temporary folder, the wiping of the password.
uint32_t RunMainSequence(SfxSession& session, const char* rawCommandLine, StartFrontEnd& frontEnd);

}  // namespace qiz
