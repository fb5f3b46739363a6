#include "unpack/huff_table.h"

#include <gtest/gtest.h>

#include <random>

namespace qiz {
namespace {

// The decoding rule written out plainly: the smallest length whose limit lies above the input.
uint32_t ReferenceDecode(const HuffTable& t, uint32_t bits16, uint32_t* length) {
  uint32_t v = bits16 & 0xFFFE;
  uint32_t l = 1;
  while (l < 15 && v >= t.limit[l]) l++;
  *length = l;
  uint32_t i = t.firstIndex[l] + ((v - t.limit[l - 1]) >> (16 - l));
  if (i >= t.symbolCount) i = 0;
  return t.symbols[i];
}

// Feeds `bits16` followed by zeros to the table and reports what it consumed.
uint32_t DecodeValue(const HuffTable& t, uint32_t bits16, uint32_t* consumed) {
  static BitReader in;
  in.readPos = 0;
  in.bitPos = 0;
  in.buffer[0] = uint8_t(bits16 >> 8);
  in.buffer[1] = uint8_t(bits16);
  in.buffer[2] = 0;
  uint32_t s = t.decode(in);
  *consumed = uint32_t(in.readPos * 8 + in.bitPos);
  return s;
}

// The short-code lookup must agree with the plain rule for every input, on complete,
// incomplete and overfull length sets alike.
TEST(HuffTable, LookupAgreesWithLimitsForEveryInput) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; round++) {
    uint32_t count = 1 + rng() % 299;
    uint8_t lengths[299];
    int maxLength = 1 + round % 15;
    for (uint32_t i = 0; i < count; i++) lengths[i] = uint8_t(rng() % (maxLength + 1)) | uint8_t(rng() & 0x30);
    HuffTable t;
    t.build(lengths, count);
    for (uint32_t v = 0; v < 0x10000; v++) {
      uint32_t expectedLength, consumed;
      uint32_t expected = ReferenceDecode(t, v, &expectedLength);
      ASSERT_EQ(DecodeValue(t, v, &consumed), expected) << round << " " << v;
      ASSERT_EQ(consumed, expectedLength);
      ASSERT_LT(expected, count);
    }
  }
}

TEST(HuffTable, CanonicalCodesAndDegenerateTables) {
  // Lengths 2, 1, 3, 3: codes B=0, A=10, C=110, D=111.
  const uint8_t lengths[4] = {2, 1, 3, 3};
  HuffTable t;
  t.build(lengths, 4);
  uint32_t consumed;
  EXPECT_EQ(DecodeValue(t, 0x0000, &consumed), 1u);
  EXPECT_EQ(consumed, 1u);
  EXPECT_EQ(DecodeValue(t, 0x8000, &consumed), 0u);
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(DecodeValue(t, 0xC000, &consumed), 2u);
  EXPECT_EQ(DecodeValue(t, 0xE000, &consumed), 3u);
  EXPECT_EQ(consumed, 3u);

  // One symbol of length 1: bit 0 gives it in one bit; bit 1 runs off the code and takes 15
  // bits, still yielding a valid symbol.
  const uint8_t single[3] = {0, 0, 1};
  t.build(single, 3);
  EXPECT_EQ(DecodeValue(t, 0x0000, &consumed), 2u);
  EXPECT_EQ(consumed, 1u);
  uint32_t s = DecodeValue(t, 0xFFFF, &consumed);
  EXPECT_EQ(consumed, 15u);
  EXPECT_TRUE(s == 0 || s == 2);

  // No symbol at all: every input takes 15 bits and gives symbol 0.
  const uint8_t none[5] = {};
  t.build(none, 5);
  for (uint32_t v : {0x0000u, 0x1234u, 0xFFFFu}) {
    EXPECT_EQ(DecodeValue(t, v, &consumed), 0u);
    EXPECT_EQ(consumed, 15u);
  }
}

}  // namespace
}  // namespace qiz
