// The interval arithmetic that the PPM range decoder and encoder share: a carry-less range coder
// over 32-bit integers. Each side adds how bytes leave or enter the coder.
#pragma once
#include <cstdint>

namespace qiz {

class RangeCoder {
 public:
  // Once low and low + range agree above this, the top byte of the interval is settled.
  static constexpr uint32_t Top = 1u << 24;
  // The least range the coder keeps between symbols.
  static constexpr uint32_t Bottom = 1u << 15;
  // The scale of the single-state contexts, in bits.
  static constexpr uint32_t BinaryScaleBits = 14;

  // Sets the range for the 14-bit scale of single-state contexts.
  void beginBinary() { range >>= BinaryScaleBits; }
  // Narrows the interval to [intervalLow, intervalHigh) of the current scale.
  void narrow() {
    low += range * intervalLow;
    range *= intervalHigh - intervalLow;
  }

  uint32_t low = 0;
  uint32_t range = 0;
  uint32_t intervalLow = 0;
  uint32_t intervalHigh = 0;
  uint32_t intervalScale = 0;

 protected:
  // Starts the interval of a new block: all of it.
  void open() {
    low = 0;
    range = 0xFFFFFFFFu;
  }
  // Whether a byte is to be shifted out (encoder) or in (decoder) before the next symbol: the
  // top byte is settled, or the range fell below Bottom, and is then cut at the next multiple of
  // Bottom above low so that the top byte settles.
  bool shiftDue() {
    if ((low ^ (low + range)) >= Top) {
      if (range >= Bottom) return false;
      range = (0u - low) & (Bottom - 1);
    }
    return true;
  }
};

}  // namespace qiz
