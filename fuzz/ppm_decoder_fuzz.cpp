// Raw packed streams that start with a PPM block: model order, heap size (up to 256 MB), escape
// symbol, the range decoder and the model's restarts when the heap runs out.
#include "fuzz/decoder_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qiz::fuzz::RunDecoder(data, size, true);
  return 0;
}
