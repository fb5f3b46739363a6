// Canonical Huffman decoding table built from a list of code lengths (at most 15 bits).
#pragma once
#include <cstdint>

#include "unpack/bit_reader.h"

namespace qiz {

class HuffTable {
 public:
  static constexpr uint32_t MaxSymbols = 299;
  // Codes of up to QuickBits bits resolve through one lookup; longer ones through the limits.
  static constexpr uint32_t QuickBits = 10;

  // Builds the table from `count` code lengths (low 4 bits of each byte; 0 = symbol absent).
  // Incomplete or overfull length sets are accepted: every 16-bit input still maps to a symbol.
  void build(const uint8_t* lengths, uint32_t count);

  // Reads one code from `in` and returns its symbol. A code beyond the table yields symbols[0].
  uint32_t decode(BitReader& in) const {
    uint32_t v = in.peekBits16() & 0xFFFE;
    if (v < limit[QuickBits]) {
      // Every limit up to QuickBits is a multiple of 2^(16 - QuickBits) or the 0xFFFF clamp,
      // so all inputs sharing the top QuickBits bits decode alike: the lookup is exact.
      uint32_t q = v >> (16 - QuickBits);
      in.skipBits(quickLength[q]);
      return quickSymbol[q];
    }
    uint32_t length = QuickBits + 1;
    while (length < 15 && v >= limit[length]) length++;
    in.skipBits(int32_t(length));
    return symbolAt(v, length);
  }

  uint32_t symbolCount = 0;
  uint32_t limit[16] = {};
  uint32_t firstIndex[16] = {};
  uint16_t symbols[MaxSymbols] = {};

 private:
  uint32_t symbolAt(uint32_t v, uint32_t length) const {
    uint32_t i = firstIndex[length] + ((v - limit[length - 1]) >> (16 - length));
    if (i >= symbolCount) i = 0;
    return symbols[i];
  }

  uint8_t quickLength[1u << QuickBits] = {};
  uint16_t quickSymbol[1u << QuickBits] = {};
};

}  // namespace qiz
