// Feeds arbitrary bytes to the archive reader and the extraction command in test mode: every
// header, name, time field and stored entry is parsed and checked, nothing is written.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "driver/sfx_session.h"
#include "extract/extractor.h"
#include "platform/error_state.h"

namespace {

std::string InputPath() {
  static std::string path = "/tmp/qiz-fuzz-" + std::to_string(getpid()) + ".qiz";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(InputPath().c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  qiz::ResetSession();
  qiz::Session().runState = qiz::RunState::Running;
  qiz::ClearCode();
  qiz::ExtractOptions options;
  options.command = 'T';
  // A password keeps encrypted headers from ending the run at the password prompt.
  snprintf(options.password, sizeof options.password, "fuzz");
  options.masks.Append("*", nullptr);
  options.archiveNames.Append(InputPath().c_str(), nullptr);
  qiz::Extractor extractor;
  extractor.Run(options);
  return 0;
}
