// The installer script: the archive comment read as lines of "Keyword=value" commands and run
// in several passes, each tied to one moment of the run. Every pass reads the whole script from
// the top; a command acts only in the passes the command table names. Lines that are not a known
// command are skipped silently: there is no syntax error.
//
// The reader functions here are pure text work. The commands reach the outside world (windows,
// file system, programs, shortcuts) only through a ScriptHost, so that the same pass code drives
// the self-extractor and the `qiz script` dry run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/error_state.h"

namespace qiz {

// Pass numbers handed to every run of the script.
enum ScriptPhase : int32_t {
  PhaseDialog = 0,
  PhaseTempFolder = 1,
  PhaseDelete = 2,
  PhaseLicense = 3,
  PhaseSetup = 4,
  PhasePresetup = 5,
  PhaseShortcut = 6,
  PhaseInit = 7,
};

// A script line holds at most this many bytes with its terminator.
constexpr size_t ScriptLineSize = 4096;
// A Text or License block holds at most this many characters.
constexpr size_t ScriptBlockLimit = 65531;
// The six comma-separated fields every value is split into.
constexpr int ScriptFieldCount = 6;
// A TempMode question is cut at this many characters.
constexpr size_t TempQuestionLimit = 2048;
// Paths and names are held in buffers of this size.
constexpr size_t ScriptPathSize = 1024;

// One line as the pass sees it.
struct ScriptLine {
  char keyword[ScriptLineSize];
  char value[ScriptLineSize];
  bool hasEquals;  // the line had an "="
  bool cut;        // the line was cut at 4095 characters; the rest is the next line
};

// Reads one line at `cursor` and moves `cursor` behind it. With `value` null the whole line goes
// to `keyword` ("=" is an ordinary character); otherwise the first "=" separates the keyword from
// the value, which gets its %NAME% environment references expanded. A carriage return ends the
// line and takes the next character with it (the LF of a CR LF pair). Returns false when there
// are no more lines. `size` is the size of both buffers.
bool ReadScriptLine(const char*& cursor, char* keyword, char* value, size_t size, bool& hasEquals,
                    bool& cut);

// Convenience form filling a ScriptLine.
bool ReadScriptLine(const char*& cursor, ScriptLine& line);

// Takes one field off `cursor` into `field` (at most size - 1 characters) and returns the cursor
// of the next field: commas outside double quotes separate fields, quotes group, a doubled quote
// is one literal quote, and a field that is exactly "" is empty. Returns null when `cursor` is
// null; at the end of the text the returned cursor points at the terminator.
const char* SplitScriptField(const char* cursor, char* field, size_t size);

// Builds the text of a Text or License block from the lines at `cursor`: an opening line that
// begins with "{" is skipped, a line that begins with "}" ends the block, blanks at line ends are
// removed and every complete line ends with CR LF. The block stops before a line that would take
// it past ScriptBlockLimit characters. The caller's cursor is not moved. The text is owned by
// the caller (FreeMemory); null when there is no memory for it.
char* ReadScriptBlock(const char* cursor);

// In place: a backslash and "n" become a line feed, two backslashes one backslash.
void UnescapeQuestion(char* text);

struct SfxSession;

enum class ScriptRead : int32_t {
  Found,        // session.scriptText holds the script
  Missing,      // no script (see ReadScript)
  OutOfMemory,  // the comment was read but there was no memory to keep it
};

// Reads the installer script: the comment of the archive in `archiveName` (the module's own file
// for the self-extractor), ANSI or converted from UTF-16, becomes session.scriptText (zero
// terminated) and scriptLength. Any previous script is freed first. Missing, with no script,
// when the file holds no archive, the archive has no comment or an old-style one, or the comment
// cannot be read (damage is reported as the comment reader reports it). Clears the exit code
// first: the reading starts a fresh run.
ScriptRead ReadScript(SfxSession& session, const char* archiveName);

// The name of the program the script's first Setup command starts (the last name of its file:
// the quoted part of the value, or the value up to its first blank). False without a Setup command.
bool SetupProgramName(const SfxSession& session, char* out, size_t size);

// A Shortcut command with every value resolved.
struct ShortcutPlan {
  int32_t folder;                       // SpecialFolder number of the location
  char target[ScriptPathSize];          // full path of the target
  char arguments[ScriptLineSize];       // empty when none
  char linkFolder[ScriptPathSize];      // location path, subfolder, trailing separator
  char linkName[ScriptPathSize];        // link folder + name ending in ".lnk"
  char description[ScriptLineSize];     // empty when none
  char iconFile[ScriptLineSize];        // empty when none
};

// A Setup or Presetup command split into what is handed to the system, with the file resolved
// as the run would find it.
struct SetupLaunch {
  char command[2 * ScriptLineSize];     // the whole command after the split (the fallback file)
  char file[2 * ScriptLineSize];        // a full path when the file exists
  char parameters[2 * ScriptLineSize];  // empty when none
  const char* verb;                     // "Install" for ".inf" files, else null
  bool presetup;                        // a Presetup command (else Setup)
  bool tempMode;                        // TempMode was in force when it was started
  bool wait;                            // the run waits for the program to end
};

// The TempMode question with its title, escapes replaced.
struct TempQuestion {
  char question[TempQuestionLimit + 1];
  char title[ScriptLineSize];
};

// What the script commands reach outside the session record. The self-extractor's host talks to
// the start dialog and the platform; the dry run's host records what would happen.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // Around every pass, for hosts that keep a record of the run; the installer's do nothing.
  virtual void passBegins(ScriptPhase /*phase*/) {}
  virtual void passEnds(ScriptPhase /*phase*/, const SfxSession& /*session*/) {}

  // Queries; they change nothing.
  // The folder separator of the machine the paths are built for, which the script's own
  // backslashes become too: the system's for the installer (a slash on POSIX); the dry run
  // names the one of the machine it describes.
  virtual char separator();
  virtual void currentFolder(char* out, size_t size) = 0;
  virtual bool pathExists(const char* path) = 0;
  virtual void fullPath(const char* name, char* out, size_t size) = 0;
  // The installation root for relative Path values; false when it cannot be read.
  virtual bool installRoot(char* out, size_t size) = 0;
  // The temporary folder with a trailing separator; false when there is none.
  virtual bool tempFolder(char* out, size_t size) = 0;
  virtual void specialFolder(int32_t folder, char* out, size_t size) = 0;
  // Replaces `folder` by the one remembered for it, when there is one.
  virtual void loadSavePath(char* folder, size_t size) = 0;

  // The start and license dialogs.
  virtual void setTitle(const char* title) = 0;
  // Path: the destination box gets `folder`, its list `scriptPath` and, when different, `folder`.
  virtual void setDestination(const char* folder, const char* scriptPath) = 0;
  // TempMode: the destination box gets the temporary folder.
  virtual void setTempDestination(const char* folder) = 0;
  virtual void setLicenseTitle(const char* title) = 0;
  // Yes/No question; true for Yes.
  virtual bool askQuestion(const char* question, const char* title) = 0;
  virtual void endDialog(int32_t result) = 0;

  // Actions; failures are silent.
  virtual void deleteFiles(const char* folder, const char* value) = 0;
  // Only commands that the run would start reach this (see ResolveSetupCommand).
  virtual void runSetup(const SetupLaunch& launch) = 0;
  virtual void createShortcut(const ShortcutPlan& plan) = 0;
};

// Runs one pass over `session.scriptText`: every line whose keyword is a known command runs that
// command's action for `phase`. Does nothing but tell the host when there is no script text.
// OutOfMemory when a buffer, a Text or a License block could not be had (the pass stops there);
// otherwise Ok.
ExitCode RunScriptPass(SfxSession& session, ScriptHost& host, ScriptPhase phase);

// The Path command's folder for `value` before SavePath: "X:..." and "\..." unchanged, ".\x"
// relative to the current folder, anything else below the installation root; the value's
// backslashes become the host's separator. False when the value is too long and the command is
// ignored.
bool ResolvePathValue(const char* value, ScriptHost& host, char* folder, size_t size);

// The Shortcut command's plan from its six fields.
void ResolveShortcut(char fields[ScriptFieldCount][ScriptLineSize], ScriptHost& host,
                     ShortcutPlan& plan);

// The Setup or Presetup command's launch: the command tail appended, file and parameters split,
// an existing file made a full path. False when the command is not started at all: too long, or
// a pre-setup program that exists neither as written nor with ".exe".
bool ResolveSetupCommand(const char* command, bool presetup, const SfxSession& session,
                         ScriptHost& host, SetupLaunch& launch);

// The TempMode question: "question@title" when the value has no comma, else fields 1 and 2.
void ResolveTempQuestion(const char* value, char fields[ScriptFieldCount][ScriptLineSize],
                         TempQuestion& result);

}  // namespace qiz
