// qiz extract / qiz test: the self-extractor's extraction command, driven by the command line.
#include <cstdio>
#include <cstring>

#include "driver/sfx_session.h"
#include "extract/extractor.h"
#include "platform/error_state.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tools/qiz/commands.h"

namespace qiz {

int ExtractCommand(int argc, char** argv, bool testOnly) {
  const char* destination = nullptr;
  const char* password = nullptr;
  bool assumeYes = false, assumeNo = false;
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
      password = argv[++i];
    } else if (strcmp(a, "-y") == 0 && !testOnly) {
      assumeYes = true;
    } else if (strcmp(a, "-n") == 0 && !testOnly) {
      assumeNo = true;
    } else {
      fprintf(stderr, "qiz: unknown option '%s' (see qiz --help)\n", a);
      return 1;
    }
  }
  if (assumeYes && assumeNo) {
    fprintf(stderr, "qiz: -y and -n exclude each other\n");
    return 1;
  }

  ResetSession();
  InstallConsole(assumeYes, assumeNo);
  ClearCode();
  ExtractOptions options;
  options.command = testOnly ? 'T' : 'X';
  if (password) {
    CopyText(options.password, sizeof options.password, password);
    CopyText(Session().password, sizeof Session().password, password);
  }
  if (destination) {
    CopyText(options.destFolder, sizeof options.destFolder - 1, destination);
    size_t n = strlen(options.destFolder);
    if (n > 0 && !IsSeparator(uint8_t(options.destFolder[n - 1]))) AppendText(options.destFolder, sizeof options.destFolder, "/");
    MakeFolderPath(options.destFolder, nullptr, false);
  }
  // Without an archive name the tool extracts the archive carried in its own file, as the
  // self-extractor does.
  char modulePath[MaxPathSize];
  if (i < argc) {
    options.archiveNames.Append(argv[i++], nullptr);
  } else if (GetModulePath(modulePath, sizeof modulePath)) {
    options.archiveNames.Append(modulePath, nullptr);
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

  {
    Extractor extractor;
    extractor.Run(options);
  }
  return FinishRun();
}

}  // namespace qiz
