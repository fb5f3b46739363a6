#include "crypto/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace qiz {
namespace {

uint32_t ByteLoopCrc(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(UpdateCrc32(0x12345678u, "", 0), 0x12345678u);
  // Header check value of an empty main header: the low 16 bits over the bytes from offset 2.
  const uint8_t mainHead[13] = {0xCF, 0x90, 0x73, 0x00, 0x00, 0x0D, 0x00, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Crc32(mainHead + 2, 11) & 0xFFFF, 0x90CFu);
}

TEST(Crc32, MatchesByteLoopAtEveryAlignmentAndLength) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(300);
  for (auto& b : data) b = uint8_t(rng());
  for (size_t offset = 0; offset < 9; offset++) {
    for (size_t len = 0; len + offset <= data.size(); len += 13) {
      ASSERT_EQ(UpdateCrc32(0xFFFFFFFFu, data.data() + offset, len),
                ByteLoopCrc(0xFFFFFFFFu, data.data() + offset, len))
          << "offset " << offset << " len " << len;
    }
  }
  // Splitting the input across calls gives the same register.
  uint32_t split = UpdateCrc32(UpdateCrc32(0xFFFFFFFFu, data.data(), 101), data.data() + 101, 199);
  EXPECT_EQ(split, UpdateCrc32(0xFFFFFFFFu, data.data(), 300));
}

}  // namespace
}  // namespace qiz
