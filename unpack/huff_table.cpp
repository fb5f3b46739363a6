#include "unpack/huff_table.h"

#include <cassert>

namespace qiz {

void HuffTable::build(const uint8_t* lengths, uint32_t count) {
  assert(count <= MaxSymbols);
  uint32_t lengthCount[16] = {};
  for (uint32_t i = 0; i < count; i++) lengthCount[lengths[i] & 15]++;
  for (uint32_t i = 0; i < count; i++) symbols[i] = 0;
  lengthCount[0] = 0;
  limit[0] = 0;
  firstIndex[0] = 0;

  // limit[k] is the left-justified end of the codes of length <= k. With at most 299 symbols
  // the accumulator stays below 2^25, so it never wraps; the clamp keeps a complete or overfull
  // code's last limit at 0xFFFF, above any 15-bit input.
  uint32_t n = 0;
  for (uint32_t k = 1; k < 16; k++) {
    n = 2 * (n + lengthCount[k]);
    uint32_t l = n << (15 - k);
    limit[k] = l > 0xFFFF ? 0xFFFF : l;
    firstIndex[k] = firstIndex[k - 1] + lengthCount[k - 1];
  }

  uint32_t next[16];
  for (uint32_t k = 0; k < 16; k++) next[k] = firstIndex[k];
  for (uint32_t i = 0; i < count; i++) {
    uint32_t l = lengths[i] & 15;
    if (l != 0) symbols[next[l]++] = uint16_t(i);
  }
  symbolCount = count;

  // Short codes: the inputs from limit[length - 1] up to limit[length] take `length` bits.
  // Those limits are multiples of 2^(16 - length) (or the clamp, which leaves the range
  // empty), so the symbol index grows by one every 2^(QuickBits - length) buckets: symbolAt is
  // asked once per run of buckets.
  const uint32_t shift = 16 - QuickBits;
  uint32_t q = 0;
  for (uint32_t length = 1; length <= QuickBits; length++) {
    const uint32_t end = (limit[length] + (1u << shift) - 1) >> shift;
    const uint32_t run = 1u << (QuickBits - length);
    while (q < end) {
      const uint16_t entry = uint16_t(length << QuickSymbolBits | symbolAt(q << shift, length));
      const uint32_t stop = q + run < end ? q + run : end;
      for (; q < stop; q++) quick[q] = entry;
    }
  }
  for (; q < (1u << QuickBits); q++) quick[q] = 0;
}

}  // namespace qiz
