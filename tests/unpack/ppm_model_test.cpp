#include "unpack/ppm_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "pack/ppm_encoder.h"
#include "tests/support/ppm_test_data.h"

namespace qiz {
namespace {

// Encodes `data` as raw model symbols in one block (no escape codes).
std::vector<uint8_t> EncodeSymbols(const std::vector<uint8_t>& data, int order, uint32_t heapMb,
                                   uint32_t* restarts = nullptr) {
  std::vector<uint8_t> out;
  PpmEncoder encoder;
  EXPECT_TRUE(encoder.startBlock(out, true, order, heapMb, -1));
  for (uint8_t c : data) encoder.putSymbol(c);
  encoder.switchToLz();  // closes the block; the two extra symbols are never decoded below
  if (restarts) *restarts = encoder.restartCount();
  return out;
}

struct RoundTripCase {
  int order;
  uint32_t heapMb;
  uint32_t size;
  uint32_t vocabulary;
  uint32_t minRestarts;
};

class PpmRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PpmRoundTrip, DecoderRebuildsTheEncodersModel) {
  const RoundTripCase& tc = GetParam();
  std::vector<uint8_t> data = MakeTextLike(tc.size, tc.order * 7 + tc.heapMb, tc.vocabulary);
  // A stretch of noise in the middle makes many new contexts at once.
  std::vector<uint8_t> noise = MakeNoise(tc.size / 8, tc.order);
  data.insert(data.begin() + data.size() / 2, noise.begin(), noise.end());

  uint32_t restarts = 0;
  std::vector<uint8_t> packed = EncodeSymbols(data, tc.order, tc.heapMb, &restarts);
  EXPECT_GE(restarts, tc.minRestarts);

  MemoryByteSource source(packed);
  PpmModel model;
  int32_t escape = 2;
  ASSERT_TRUE(model.startBlock(source, escape));
  EXPECT_EQ(model.order(), tc.order);
  EXPECT_EQ(model.heapBytes(), tc.heapMb << 20);
  for (size_t i = 0; i < data.size(); ++i) {
    int c = model.decodeSymbol();
    ASSERT_EQ(c, data[i]) << "at byte " << i;
  }
  EXPECT_EQ(model.restartCount, restarts);
  // The text part must actually compress.
  EXPECT_LT(packed.size(), data.size());
}

INSTANTIATE_TEST_SUITE_P(
    OrdersAndHeaps, PpmRoundTrip,
    ::testing::Values(RoundTripCase{2, 1, 300000, 400, 0}, RoundTripCase{4, 4, 300000, 400, 0},
                      RoundTripCase{6, 8, 400000, 2000, 0}, RoundTripCase{8, 1, 1500000, 20000, 2},
                      RoundTripCase{16, 2, 1000000, 20000, 1}, RoundTripCase{64, 1, 1500000, 20000, 3}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) {
      return "Order" + std::to_string(info.param.order) + "Heap" + std::to_string(info.param.heapMb) + "Mb";
    });

}  // namespace
}  // namespace qiz
