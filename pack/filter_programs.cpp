#include "pack/filter_programs.h"

namespace qiz {

const std::vector<uint8_t>& FilterProgram(FilterKind kind) {
  static const std::vector<uint8_t> none;
  (void)kind;
  return none;
}

void EncodeE8(uint8_t* data, uint32_t size, uint32_t fileOffset, bool withE9) {
  // The decoder turns a stored word a at position p back into the original x:
  //   0 <= a < 2^24  -> x = a - p;   -p <= a < 0 -> x = a + 2^24;   otherwise x = a.
  // So an x in [-p, 2^24 - p) is stored as x + p, one in [2^24 - p, 2^24) as x - 2^24, and
  // every other x unchanged. The scan skips the four bytes after each opcode on both sides.
  for (uint32_t i = 0; i + 4 < size;) {
    const uint8_t b = data[i++];
    if (b != 0xE8 && !(withE9 && b == 0xE9)) continue;
    uint8_t* w = data + i;
    const uint32_t x = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
    const uint32_t p = i + fileOffset;
    uint32_t a = x;
    if (x + p < 0x1000000u)  // x in [-p, 2^24 - p), all modulo 2^32
      a = x + p;
    else if (x - (0x1000000u - p) < p)  // x in [2^24 - p, 2^24)
      a = x - 0x1000000u;
    w[0] = uint8_t(a);
    w[1] = uint8_t(a >> 8);
    w[2] = uint8_t(a >> 16);
    w[3] = uint8_t(a >> 24);
    i += 4;
  }
}

void EncodeDelta(const uint8_t* data, uint32_t size, uint32_t channels, uint8_t* out) {
  // The decoder rebuilds each channel as a running difference: prev = prev - source. The
  // source byte is therefore the previous original byte of the channel minus the current one.
  uint32_t s = 0;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (uint32_t d = c; d < size; d += channels) {
      out[s++] = uint8_t(prev - data[d]);
      prev = data[d];
    }
  }
}

}  // namespace qiz
