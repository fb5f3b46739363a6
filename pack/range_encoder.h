// The arithmetic encoder of PPM blocks: the counterpart of RangeDecoder, with the same calls so
// that the model's coding steps drive it unchanged. The symbol being coded is `target`; the model
// asks `selects` for each candidate and narrows to the chosen interval.
#pragma once
#include <cstdint>
#include <vector>

namespace qiz {

class RangeEncoder {
 public:
  // Starts a block whose bytes are appended to `sink`.
  void start(std::vector<uint8_t>* sink) {
    out = sink;
    low = 0;
    range = 0xFFFFFFFFu;
  }
  bool beginCount(uint32_t scale) {
    intervalScale = scale;
    range /= scale;
    return range != 0;
  }
  void beginBinary() { range >>= 14; }
  bool selects(uint32_t /*high*/, uint8_t symbol) const { return symbol == target; }
  bool selectsBinary(uint32_t /*high*/, uint8_t symbol) const { return symbol == target; }

  void narrow() {
    low += range * intervalLow;
    range *= intervalHigh - intervalLow;
  }
  void normalise() {
    for (;;) {
      if ((low ^ (low + range)) >= 0x1000000u) {
        if (range >= 0x8000u) break;
        range = (0u - low) & 0x7FFFu;
      }
      out->push_back(static_cast<uint8_t>(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  // Ends the block: the four bytes that pin the final interval.
  void flush() {
    for (int i = 0; i < 4; ++i) {
      out->push_back(static_cast<uint8_t>(low >> 24));
      low <<= 8;
    }
  }

  uint8_t target = 0;
  uint32_t low = 0;
  uint32_t range = 0;
  uint32_t intervalLow = 0;
  uint32_t intervalHigh = 0;
  uint32_t intervalScale = 0;

 private:
  std::vector<uint8_t>* out = nullptr;
};

}  // namespace qiz
