// The commands of the qiz tool. Each returns the process exit code.
#pragma once
#include <cstdint>
#include <string>

namespace qiz {

int CreateCommand(int argc, char** argv);
int ExtractCommand(int argc, char** argv, bool testOnly);
int ListCommand(int argc, char** argv);
int ScriptCommand(int argc, char** argv);

// The text for an option the command does not accept: an option that takes a value but was
// given none is named as such, anything else is unknown.
std::string BadOptionText(const char* option, bool valueFollows);

// With the console installed: when `name` opens but holds no archive this program can read,
// says so on stderr and gives the exit code (Fatal); 0 for an archive or a file that does not
// open (the command reports that itself).
int RefuseNonArchive(const char* name);

// What the console shows besides errors and questions. Normal: on a terminal a progress line and
// a closing summary, elsewhere the log lines (one per entry); Verbose: the log lines and the
// summary everywhere, and the progress line on a terminal; Quiet: errors and questions only.
enum class Verbosity { Quiet, Normal, Verbose };

// Installs the console front end (log lines and prompts on the terminal). assumeYes / assumeNo
// answer every replace question without asking.
void InstallConsole(bool assumeYes, bool assumeNo, Verbosity verbosity = Verbosity::Normal);
// Starts the clock of the progress line; `totalBytes` is what 100 percent stands for.
void StartProgress(uint64_t totalBytes);
// Whether the progress line shows: standard error is a terminal and -q was not given.
bool ProgressShown();
// The progress line at `doneBytes` of the total given to StartProgress.
void ShowProgressBytes(uint64_t doneBytes);
// A line of the -v entry list, on standard error, above the progress line.
void ShowEntryLine(const char* text);
// The closing summary (entries, bytes in and out, their ratio, the time since StartProgress),
// when the verbosity shows one.
// The ratio is the archive's size in percent of the data's (`archiveIsInput`: an extraction).
void ShowSummary(uint32_t entries, uint64_t bytesIn, uint64_t bytesOut, bool archiveIsInput);
// The run's exit code, Cancelled for a stopped run that recorded nothing else.
int FinishRun();

}  // namespace qiz
