// qiz script: shows, pass by pass in run order, what the installer script of a text file or of
// an archive's comment would do, without doing any of it.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive_reader.h"
#include "driver/script.h"
#include "driver/script_report.h"
#include "driver/sfx_session.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tools/qiz/commands.h"

namespace qiz {

namespace {

const char* const scriptUsage =
    "usage: qiz script [--json] [--silent] [--tail TEXT] [--from FOLDER] [--decline] FILE|ARCHIVE\n"
    "  Shows what the installer script would do, pass by pass, without doing it.\n"
    "  FILE is a script as text; ARCHIVE an archive or self-extractor whose comment is the\n"
    "  script. An archive without a readable script (no comment, an old-style comment, a\n"
    "  damaged or encrypted one) is reported on stderr and gives exit code 1, or the code of\n"
    "  the damage found.\n"
    "      --json          machine-readable report (format in driver/script_report.cpp)\n"
    "      --silent        as if the self-extractor was started with /s\n"
    "      --tail TEXT     the command tail handed on to setup programs (default: none,\n"
    "                      or \" /s\" with --silent)\n"
    "      --from FOLDER   the destination before any Path command (default: current folder)\n"
    "      --decline       answer No to the TempMode question\n"
    "  For an installer, %sfxname% names the installer file, as when it runs. The text\n"
    "  report ends with notes: the lines the run ignores, cuts or refuses, by number.\n";

// Appends the whole file to `text` in 64 KiB reads; a read error gives false but keeps what was
// read so far.
bool ReadTextFile(const char* name, std::string& text) {
  FILE* file = fopen(name, "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
  const bool ok = ferror(file) == 0;
  fclose(file);
  // The script ends at the first zero byte, as the comment does.
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return ok;
}

// A file that cannot be opened counts as no archive, so it goes to ReadTextFile, which then
// reports it.
bool IsArchive(const char* name) {
  ArchiveReader reader(Session());
  if (!reader.Open(name, nullptr)) return false;
  const bool archive = reader.Recognize(false);
  reader.Close();
  return archive;
}

}  // namespace

int ScriptCommand(int argc, char** argv) {
  bool json = false;
  bool silent = false;
  bool decline = false;
  bool haveTail = false;
  std::string tail;
  std::string from;
  const char* input = nullptr;
  // Options may come before or after FILE. Only one non-option argument is taken; a second prints
  // usage and fails, and a lone "-" is taken as the input name.
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--json") == 0) {
      json = true;
    } else if (strcmp(arg, "--silent") == 0) {
      silent = true;
    } else if (strcmp(arg, "--decline") == 0) {
      decline = true;
    } else if (strcmp(arg, "--tail") == 0 && i + 1 < argc) {
      tail = argv[++i];
      haveTail = true;
    } else if (strcmp(arg, "--from") == 0 && i + 1 < argc) {
      from = argv[++i];
    } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      fputs(scriptUsage, stdout);
      return 0;
    } else if (arg[0] == '-' && arg[1] != 0) {
      fprintf(stderr, "qiz script: %s\n%s", BadOptionText(arg, i + 1 < argc).c_str(), scriptUsage);
      return 1;
    } else if (input == nullptr) {
      input = arg;
    } else {
      fputs(scriptUsage, stderr);
      return 1;
    }
  }
  if (input == nullptr) {
    fputs(scriptUsage, stderr);
    return 1;
  }
  // The installer keeps both in buffers of the engine's path size: a longer one would be cut.
  if (from.size() + 2 > MaxPathSize) {
    fprintf(stderr, "qiz script: the --from folder is longer than %u characters\n", unsigned(MaxPathSize - 2));
    return 1;
  }
  if (tail.size() + 1 > MaxPathSize) {
    fprintf(stderr, "qiz script: the --tail text is longer than %u characters\n", unsigned(MaxPathSize - 1));
    return 1;
  }

  std::string text;
  if (IsArchive(input)) {
    // The same reader the self-extractor uses on its own module.
    ResetSession();
    InstallConsole(false, true);
    const ScriptRead read = ReadScript(Session(), input);
    if (read == ScriptRead::OutOfMemory) {
      ResetSession();
      fputs("qiz script: not enough memory\n", stderr);
      return int(ExitCode::OutOfMemory);
    }
    if (read == ScriptRead::Missing) {
      fprintf(stderr, "qiz script: %s has no installer script\n", input);
      // A damage code from FinishRun is passed on; a plain missing script exits with 1, as the
      // usage text says.
      const int code = FinishRun();
      ResetSession();
      return code != 0 ? code : 1;
    }
    // The script is copied out before ResetSession clears the session that holds it.
    text.assign(Session().scriptText, size_t(Session().scriptLength));
    ResetSession();
    // As the installer does before its first pass: %sfxname% names the installer's own file.
    char installer[MaxPathSize];
    FullPathOf(input, installer, sizeof installer);
    SetEnvironmentValue("sfxname", installer);
  } else if (!ReadTextFile(input, text)) {
    fprintf(stderr, "qiz script: cannot read %s\n", input);
    return 6;
  }
  if (from.empty()) {
    char current[MaxPathSize];
    // When the current folder cannot be read, the destination starts empty.
    from = GetCurrentFolder(current, sizeof current) ? current : "";
  }
  // An explicit --tail wins over --silent even when it is empty, because haveTail, not the text,
  // decides.
  if (silent && !haveTail) tail = " /s";

  RecordingScriptHost host(from.c_str(), tail.c_str());
  host.answerYes = !decline;
  ScriptDryRunOptions options;
  options.silentSwitch = silent;
  const ScriptReport report = RunScriptDryRun(text.c_str(), host, options);
  if (report.result != ExitCode::Ok) {
    fputs("qiz script: not enough memory\n", stderr);
    return int(report.result);
  }
  // The report is written with fwrite so that its exact size is output.
  const std::string out = json ? FormatScriptReportJson(report) : FormatScriptReport(report);
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace qiz
