// The user-interface hooks that lower layers call: the message log, progress, the message pump,
// the prompts and the wait after a fatal error.
//
// Lower layers call the free functions below with the run they work for. They hold the rules
// that do not depend on how things are shown (error counting, reuse of the password, Yes/No to
// All, the rename loop, the progress percentage) and reach the display through the
// `UserInterface` installed in that run (`run.userInterface`). Without one, lines are lost,
// errors are still counted and every prompt is answered with Cancel.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qiz {

struct RunContext;

// Results of the replace prompt (the button pressed).
enum : int32_t {
  ReplaceNotShown = 0,
  ReplaceYes = 1,
  ReplaceNo = 2,
  ReplaceYesToAll = 3,
  ReplaceRename = 4,
  ReplaceCancel = 5,
  ReplaceNoToAll = 6,
};

// Password prompt kinds.
enum : int32_t {
  PasswordForEntry = 1,
  PasswordForHeaders = 2,
};

// What a front end implements: the console now, the Windows dialogs later.
class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // Appends one line to the log; error lines must stay distinguishable.
  virtual void logLine(const char* text, bool error) = 0;
  // Shows the progress of the extraction, 0..100.
  virtual void showProgress(uint32_t percent) = 0;
  // Dispatches at most one pending event; never waits.
  virtual void pumpMessage() = 0;
  // Asks for a password naming `displayName`; true (text in `password`, at most passwordSize - 1
  // characters) for OK, false for Cancel.
  virtual bool passwordPrompt(int32_t kind, const char* displayName, char* password,
                              uint32_t passwordSize) = 0;
  // Asks for the next volume; `volumeName` (MaxPathSize) in and out. 1 OK, 0 Cancel.
  virtual int32_t nextVolumePrompt(char* volumeName) = 0;
  // Asks whether to replace `existingName` with a new file of that size and DOS time.
  // One of the Replace* results.
  virtual int32_t replacePrompt(const char* existingName, uint64_t newSize, uint32_t newDosTime) = 0;
  // Asks for a new name; `name` (MaxPathSize) in, at most 79 characters out. 1 OK, 0 Cancel.
  virtual int32_t renamePrompt(char* name) = 0;
  // Shows `message` (a write error) with Retry and Cancel; true for Retry.
  virtual bool retryPrompt(const char* message) = 0;
  // Shows a message box with an OK button (error summary).
  virtual void messageBox(const char* caption, const char* message) = 0;
  // After a fatal error: keeps the front end open until the user closes it.
  virtual void fatalStopWait() = 0;
  // Names the file being extracted beside the progress ("File 3 of 12: name"); front ends
  // whose log shows it already need not.
  virtual void showCurrentFile(const char* /*text*/) {}
};

// Appends `text` as a plain line, unchanged ("%" is not special).
void LogText(RunContext& run, const char* text);
// Formats and appends a plain line (at most 1023 characters).
void LogMessage(RunContext& run, const char* format, ...);
// Null format: only counts an error. Empty format: nothing. Otherwise formats, appends an error
// line and adds one to errorCount.
void LogError(RunContext& run, const char* format, ...);
// "Extracting %s" or "Skipping %s", one pump; true while runState is Running.
bool ShowExtracting(RunContext& run, const char* name, bool skipping);
// The progress display's text for file `number` of `count` (0: not known) named `name`:
// "File %u of %u: %s", or "Extracting %s" while the count is not known or falls short.
void CurrentFileText(uint32_t number, uint32_t count, const char* name, char* out, size_t size);
// Shows CurrentFileText beside the progress.
void ShowCurrentFile(RunContext& run, uint32_t number, uint32_t count, const char* name);
// Progress of done out of total bytes (low 32 bits after scaling), then one pump.
void UpdateProgress(RunContext& run, uint64_t total, uint64_t done);
// The percentage UpdateProgress shows.
uint32_t ProgressPercent(uint64_t total, uint64_t done);
void PumpMessage(RunContext& run);
// The run's password when already given, else the prompt; Cancel sets runState UserBreak.
// `output` holds MaxPasswordSize bytes. True when it holds a non-empty password.
bool AskPassword(RunContext& run, int32_t kind, const char* displayName, char* output);
// How often a person may type the password before the run ends as a wrong password: room for a
// typo or a caps lock left on, and no way to try passwords through the prompt.
constexpr int32_t MaxPasswordTries = 3;

// What asking again after a failed check gave.
enum class PasswordAgain : int32_t {
  Typed,        // a new password is in `output` and the run's password
  NotAsked,     // the password was not typed (a switch or the caller gave it), or nobody can answer
  TriesUsedUp,  // MaxPasswordTries wrong passwords were typed
  Cancelled,    // the user cancelled the prompt (runState UserBreak)
};
// The password failed the first check it met (the first encrypted header's check value or the
// first encrypted entry's CRC) and no check has accepted it yet: asks again, the prompt naming it
// wrong ("Wrong password for %s" instead of the display name).
PasswordAgain AskPasswordAgain(RunContext& run, int32_t kind, const char* displayName, char* output);
// A check value accepted the run's password: later failures are damage, no longer a sign of a
// wrong password.
void ConfirmPassword(RunContext& run);
bool PasswordConfirmed(RunContext& run);

// 1 OK (volumeName possibly edited), 0 Cancel.
int32_t AskNextVolume(RunContext& run, char* volumeName);
// Decides about an existing file: "Y", "N", "R" (name holds the new name) or "C" (runState
// UserBreak); honours and sets overwriteAll / skipExisting and clears the attributes of a file
// to be replaced. `answer` is left unchanged when the prompt could not be shown.
char AskReplace(RunContext& run, char* answer, char* name, uint64_t newSize, uint32_t newDosTime);
// 1 OK with `name` holding the new name (at most 79 characters), 0 Cancel.
int32_t AskNewName(RunContext& run, char* name);
// After a fatal error; returns when the user has closed the front end.
void FatalStopWait(RunContext& run);

}  // namespace qiz
