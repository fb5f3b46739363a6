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

  // The symbol whose code starts the 16 bits `bits16` (first bit in bit 15); `length` receives
  // the number of bits the code takes. A code beyond the table yields symbols[0].
  uint32_t decodeBits(uint32_t bits16, uint32_t& length) const {
    uint32_t v = bits16 & 0xFFFE;
    // Every limit up to QuickBits is a multiple of 2^(16 - QuickBits) or the 0xFFFF clamp, so
    // all inputs sharing the top QuickBits bits decode alike: the lookup is exact. An entry
    // with length 0 marks inputs at or above limit[QuickBits].
    uint32_t e = quick[v >> (16 - QuickBits)];
    if (e >> QuickSymbolBits) {
      length = e >> QuickSymbolBits;
      return e & QuickSymbolMask;
    }
    return decodeLong(v, length);
  }

  // decodeBits for input held in a 64-bit word, first bit in bit 63: short codes index the
  // lookup straight from the top bits, one shift less on the decoder's critical path.
  uint32_t decodeTop(uint64_t bits, uint32_t& length) const {
    const uint32_t e = quick[bits >> (64 - QuickBits)];
    if (e >> QuickSymbolBits) {
      length = e >> QuickSymbolBits;
      return e & QuickSymbolMask;
    }
    return decodeLong(uint32_t(bits >> 48) & 0xFFFE, length);
  }

  // Reads one code from `in` and returns its symbol.
  uint32_t decode(BitReader& in) const {
    uint32_t length;
    uint32_t s = decodeBits(in.peekBits16(), length);
    in.skipBits(int32_t(length));
    return s;
  }

  uint32_t symbolCount = 0;
  uint32_t limit[16] = {};
  uint32_t firstIndex[16] = {};
  uint16_t symbols[MaxSymbols] = {};

 private:
  // A lookup entry holds the symbol in its low bits and the code length above them.
  static constexpr uint32_t QuickSymbolBits = 9;
  static constexpr uint32_t QuickSymbolMask = (1u << QuickSymbolBits) - 1;
  static_assert(MaxSymbols <= QuickSymbolMask + 1, "symbols fit a lookup entry");

  // Codes longer than QuickBits; v has its last bit cleared.
  uint32_t decodeLong(uint32_t v, uint32_t& length) const {
    uint32_t l = QuickBits + 1;
    while (l < 15 && v >= limit[l]) l++;
    length = l;
    return symbolAt(v, l);
  }

  uint32_t symbolAt(uint32_t v, uint32_t length) const {
    uint32_t i = firstIndex[length] + ((v - limit[length - 1]) >> (16 - length));
    if (i >= symbolCount) i = 0;
    return symbols[i];
  }

  uint16_t quick[1u << QuickBits] = {};
};

}  // namespace qiz
