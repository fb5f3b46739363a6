// Feeds arbitrary bytes to the archive reader and the extraction command in test mode: every
// header, name, time field and entry is parsed, decoded and checked, nothing is written.
#include "fuzz/archive_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A password keeps encrypted headers from ending the run at the password prompt.
  qiz::fuzz::RunArchive(data, size, 'T', "fuzz");
  return 0;
}
