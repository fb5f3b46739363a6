// Raw packed streams for the decoder: Huffman tables, LZ matches, filter records, VM programs
// and the standard filters, PPM blocks when the stream switches to them, solid continuation.
#include "fuzz/decoder_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qiz::fuzz::RunDecoder(data, size, false);
  return 0;
}
