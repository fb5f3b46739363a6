// The arithmetic encoder of PPM blocks: the counterpart of RangeDecoder, with the same calls so
// that the model's coding steps drive it unchanged. The symbol being coded is `target`; the model
// asks `selects` for each candidate and narrows to the chosen interval.
#pragma once
#include <cstdint>
#include <vector>

#include "unpack/range_coder.h"

namespace qiz {

class RangeEncoder : public RangeCoder {
 public:
  // Starts a block whose bytes are appended to `sink`.
  void start(std::vector<uint8_t>* sink) {
    out = sink;
    open();
  }
  bool beginCount(uint32_t scale) {
    intervalScale = scale;
    range /= scale;
    return range != 0;
  }
  bool selects(uint32_t /*high*/, uint8_t symbol) const { return symbol == target; }
  bool selectsBinary(uint32_t /*high*/, uint8_t symbol) const { return symbol == target; }

  void normalise() {
    while (shiftDue()) {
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

 private:
  std::vector<uint8_t>* out = nullptr;
};

}  // namespace qiz
