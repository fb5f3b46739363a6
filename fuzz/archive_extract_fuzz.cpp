// Extracts arbitrary bytes as an archive below a scratch folder and aborts when anything beside
// that folder changed: names, links, folders and replaced files must stay inside the destination.
#include "fuzz/archive_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qiz::fuzz::RunArchive(data, size, 'X', "fuzz");
  return 0;
}
