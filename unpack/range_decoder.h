// The arithmetic decoder of PPM blocks: a carry-less range coder over 32-bit integers, reading
// bytes from the Unpacker's input buffer. The model sets an interval, the decoder narrows to it.
// The same calls exist on the RangeEncoder, so one piece of model code drives both directions.
#pragma once
#include <cstdint>

#include "unpack/range_coder.h"
#include "unpack/unpack_io.h"

namespace qiz {

class RangeDecoder : public RangeCoder {
 public:
  // Starts a block: four bytes of code, most significant first.
  void start(PpmByteSource* byteSource) {
    source = byteSource;
    open();
    code = 0;
    for (int i = 0; i < 4; ++i) code = (code << 8) | source->getChar();
  }

  // Sets the scale of the next interval and takes the count it falls on. A count at or past the
  // scale cannot come from an encoder: the stream is damaged.
  bool beginCount(uint32_t scale) {
    intervalScale = scale;
    range /= scale;
    if (range == 0) return false;
    count = (code - low) / range;
    return count < scale;
  }
  // After beginBinary (the 14-bit scale of single-state contexts) no count is taken: this
  // answers count < b, where count = (code - low) / range, by a multiplication (one widening
  // multiply in either build) instead of the division.
  bool selectsBinary(uint32_t b, uint8_t /*symbol*/) const {
    return code - low < static_cast<uint64_t>(b) * range;
  }
  // True when the symbol whose interval ends at `high` is the one coded (states are offered in
  // order of rising interval).
  bool selects(uint32_t high, uint8_t /*symbol*/) const { return count < high; }

  void normalise() {
    while (shiftDue()) {
      code = (code << 8) | source->getChar();
      range <<= 8;
      low <<= 8;
    }
  }

  uint32_t code = 0;
  PpmByteSource* source = nullptr;

 private:
  uint32_t count = 0;
};

}  // namespace qiz
