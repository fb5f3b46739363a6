// The code tables of the LZ stream that the decoder, the compressor and the test stream
// builder share: length codes (match lengths and the repeat-length alphabet), the short
// distances of symbols 263..270, and the 60 distance slots that cover the 4 MB window.
#pragma once
#include <cstdint>

namespace qiz {

constexpr uint8_t LengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                    24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                    2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t ShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t ShortDistBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

constexpr uint32_t DistSlotCount = 60;
// For each number of extra bits, how many distance slots use it.
constexpr uint8_t DistSlotCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};

struct DistSlots {
  uint32_t base[DistSlotCount];  // smallest distance - 1 of the slot
  uint8_t bits[DistSlotCount];   // extra bits after the slot symbol
};

constexpr DistSlots MakeDistSlots() {
  DistSlots t{};
  uint32_t slot = 0, sum = 0;
  for (uint32_t w = 0; w < 19; w++) {
    for (uint32_t k = 0; k < DistSlotCounts[w]; k++, slot++) {
      t.base[slot] = sum;
      t.bits[slot] = uint8_t(w);
      sum += 1u << w;
    }
  }
  return t;
}

constexpr DistSlots DistSlotTable = MakeDistSlots();
static_assert(DistSlotTable.base[DistSlotCount - 1] + (1u << DistSlotTable.bits[DistSlotCount - 1]) == 0x400000,
              "the distance slots cover the window");

}  // namespace qiz
