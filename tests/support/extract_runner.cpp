/*
 * Drives one extraction or test run the way the programs do, by filling ExtractOptions and running
 * an Extractor on the shared session.
 */
#include "tests/support/extract_runner.h"

#include <cstdio>

#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "tests/support/archive_fixtures.h"

namespace qiz {
namespace testing {

int32_t ExtractAll(const std::string& archive, const std::string& destFolder, const std::string& password,
                   char command) {
  ExtractOptions options;
  options.command = command;
  // The "*" mask selects every entry.
  options.masks.Append("*", nullptr);
  options.archiveNames.Append(archive.c_str(), nullptr);
  // snprintf cuts the password and folder to the fixed buffers and always zero-terminates them.
  snprintf(options.password, sizeof options.password, "%s", password.c_str());
  snprintf(options.destFolder, sizeof options.destFolder, "%s", destFolder.c_str());
  Extractor extractor(Session());
  extractor.Run(options);
  // The code is read from the session after the run.
  return ExitCodeNow();
}

}  // namespace testing
}  // namespace qiz
