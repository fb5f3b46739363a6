// qiz extract / qiz test: the self-extractor's extraction command, driven by the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/password_cipher.h"
#include "driver/sfx_session.h"
#include "extract/extractor.h"
#include "platform/disk_file.h"
#include "platform/error_state.h"
#include "platform/interrupts.h"
#include "platform/memory_wipe.h"
#include "platform/os_file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tools/qiz/commands.h"
#include "tools/qiz/password_input.h"
#include "ui/console_interface.h"

namespace qiz {

namespace {

// Wipes the command's own password copy on every way out.
struct PasswordCopy {
  char text[MaxPasswordSize] = {};
  ~PasswordCopy() { WipeMemory(text, sizeof text); }
};

// A byte count with an optional k, m or g suffix (KiB, MiB, GiB); at least 1, at most 2^62.
bool ParseByteCount(const char* text, int64_t* value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  const unsigned long long number = strtoull(text, &end, 10);
  int shift = 0;
  if (*end == 'k' || *end == 'K') shift = 10;
  if (*end == 'm' || *end == 'M') shift = 20;
  if (*end == 'g' || *end == 'G') shift = 30;
  if (shift != 0) end++;
  if (*end != 0 || number == 0 || number > (1ull << 62) >> shift) return false;
  *value = int64_t(number << shift);
  return true;
}

// True when `name` converts to Unicode and back to the same bytes.
bool NameReadsBack(const char* name) {
  WideChar wide[MaxPathSize];
  char back[MaxPathSize];
  return AnsiToWide(name, wide, MaxPathSize) && WideToAnsi(wide, back, sizeof back) && strcmp(back, name) == 0;
}

// The length of the file `name` (0 when it cannot be opened), what the progress line counts in.
int64_t FileLength(const char* name) {
  if (name == nullptr) return 0;
  DiskFile file;
  file.failuresFatal = false;
  if (!file.Open(name, nullptr)) return 0;
  const int64_t length = file.GetLength();
  return length > 0 ? length : 0;
}

}  // namespace

int ExtractCommand(int argc, char** argv, bool testOnly) {
  const char* destination = nullptr;
  PasswordCopy password;
  const char* passwordFile = nullptr;
  bool assumeYes = false, assumeNo = false;
  int64_t maxUnknownSize = UnknownSizeLimit;
  Verbosity verbosity = Verbosity::Normal;
  int i = 0;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
    const char* a = argv[i];
    if (strcmp(a, "--") == 0) {
      i++;
      break;
    }
    if (strcmp(a, "-o") == 0 && i + 1 < argc && !testOnly) {
      destination = argv[++i];
    } else if (strcmp(a, "-p") == 0 && i + 1 < argc) {
      if (!TakePasswordArgument(argv[++i], password.text)) return 1;
    } else if (strcmp(a, "--password-file") == 0 && i + 1 < argc) {
      passwordFile = argv[++i];
    } else if (strncmp(a, "--max-unknown-size=", 19) == 0) {
      if (!ParseByteCount(a + 19, &maxUnknownSize)) {
        fprintf(stderr, "qiz: --max-unknown-size takes a byte count (suffix k, m or g: KiB, MiB, GiB)\n");
        return 1;
      }
    } else if (strcmp(a, "-q") == 0) {
      verbosity = Verbosity::Quiet;
    } else if (strcmp(a, "-v") == 0) {
      verbosity = Verbosity::Verbose;
    } else if (strcmp(a, "-y") == 0 && !testOnly) {
      assumeYes = true;
    } else if (strcmp(a, "-n") == 0 && !testOnly) {
      assumeNo = true;
    } else {
      fprintf(stderr, "qiz: %s\n", BadOptionText(a, i + 1 < argc).c_str());
      return 1;
    }
  }
  if (assumeYes && assumeNo) {
    fprintf(stderr, "qiz: -y and -n exclude each other\n");
    return 1;
  }
  if (passwordFile != nullptr && (password.text[0] != 0 || !ReadPasswordFile(passwordFile, password.text))) {
    if (password.text[0] != 0) fprintf(stderr, "qiz: give the password one way only: -p or --password-file\n");
    return 1;
  }

  // Entry names with a Unicode form are written below the destination's Unicode form: a
  // destination whose bytes are no text in the system's code page would be read another way
  // there, and such entries would land in another folder than the others.
  if (destination != nullptr && strlen(destination) + 2 > MaxPathSize) {
    fprintf(stderr, "qiz: the destination folder name is longer than %u characters\n", unsigned(MaxPathSize - 2));
    return 1;
  }
  if (destination != nullptr && !NameReadsBack(destination)) {
    fprintf(stderr, "qiz: the destination folder '%s' is not valid %s text: entries with Unicode names could not "
                    "be placed in it\n",
            ShownText(destination).c_str(), AnsiIsUtf8() ? "UTF-8" : "code page");
    return 1;
  }

  ResetSession();
  InstallConsole(assumeYes, assumeNo, verbosity);
  // Interrupted (Ctrl+C, kill, hang-up, a closed pipe on the log), the run removes the file it
  // was writing and ends as a cancelled run does. The line starts afresh: the progress line or
  // the terminal's echo of the key may stand before it.
  InstallInterruptCleanup(uint32_t(ExitCode::Cancelled), "\nqiz: interrupted",
                          "; the file being written was removed");
  ClearCode(Session());
  ExtractOptions options;
  options.command = testOnly ? 'T' : 'X';
  options.maxUnknownSize = maxUnknownSize;
  if (password.text[0] != 0) {
    CopyText(options.password, sizeof options.password, password.text);
    CopyText(Session().password, sizeof Session().password, password.text);
  }
  // Without an archive name the tool extracts the archive carried in its own file, as the
  // self-extractor does.
  char modulePath[MaxPathSize];
  const char* archiveName = nullptr;
  if (i < argc) {
    archiveName = argv[i++];
  } else if (GetModulePath(modulePath, sizeof modulePath)) {
    archiveName = modulePath;
  }
  if (archiveName != nullptr) {
    options.archiveNames.Append(archiveName, nullptr);
    const int code = RefuseNonArchive(archiveName);
    if (code != 0) {
      WipeMemory(Session().password, sizeof Session().password);
      return code;
    }
  }
  if (destination) {
    CopyText(options.destFolder, sizeof options.destFolder - 1, destination);
    size_t n = strlen(options.destFolder);
    const char separator[2] = {NativeSeparator, 0};
    if (n > 0 && !IsSeparator(uint8_t(options.destFolder[n - 1])))
      AppendText(options.destFolder, sizeof options.destFolder, separator);
    MakeFolderPath(options.destFolder, nullptr, false);
  }
  if (i < argc) {
    for (; i < argc; i++) {
      // Entry names use backslashes whatever system made them.
      char mask[MaxPathSize];
      ToBackslashes(argv[i], mask, sizeof mask);
      options.masks.Append(mask, nullptr);
    }
  } else {
    options.masks.Append("*", nullptr);
  }

  StartProgress(uint64_t(FileLength(archiveName)));
  {
    Extractor extractor(Session());
    extractor.Run(options);
    // Bytes in: the whole set's files when the archive is a volume set.
    const int64_t setSize = extractor.dataIo.setSize;
    const uint64_t bytesIn = setSize > 0 ? uint64_t(setSize) : uint64_t(FileLength(archiveName));
    if (!RunStopped(Session())) ShowSummary(extractor.extractedCount, bytesIn, extractor.decodedBytes, true);
  }
  // The options and the extractor wipe their copies; the session's and the derived keys go here.
  WipeMemory(Session().password, sizeof Session().password);
  WipeKeyCache();
  return FinishRun();
}

}  // namespace qiz
