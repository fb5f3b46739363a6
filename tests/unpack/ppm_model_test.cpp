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

namespace qiz {
namespace {

struct ParameterCase {
  const char* name;
  bool modelBefore;  // a reset block of order 4 / 2 MB was started first
  std::vector<uint8_t> bytes;
  bool ok;
  int order;
  uint32_t heapBytes;
  int32_t escape;
};

TEST(PpmStartBlock, ParameterByte) {
  const std::vector<uint8_t> code = {0, 0, 0, 0};
  const ParameterCase cases[] = {
      {"order 6, 8 MB", false, {0x25, 0x07}, true, 6, 8u << 20, 2},
      {"order field 0x1F is order 64", false, {0x3F, 0x00}, true, 64, 1u << 20, 2},
      {"order field 0x10 is order 17 -> 19", false, {0x30, 0x00}, true, 19, 1u << 20, 2},
      {"escape follows the heap size", false, {0x65, 0x00, 0x41}, true, 6, 1u << 20, 0x41},
      {"largest heap", false, {0x25, 0xFF}, true, 6, 256u << 20, 2},
      {"order 1 fails", false, {0x20, 0x07}, false, 0, 0, 2},
      {"order 1 frees an existing model", true, {0x20, 0x07}, false, 0, 0, 2},
      {"continuation without a model fails", false, {0x05}, false, 0, 0, 2},
      {"continuation keeps the model and may set the escape", true, {0x45, 0x09}, true, 4, 2u << 20, 9},
  };
  for (const ParameterCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    PpmModel model;
    int32_t escape = 2;
    if (tc.modelBefore) {
      std::vector<uint8_t> first = {0x23, 0x01, 0, 0, 0, 0};
      MemoryByteSource src(first);
      ASSERT_TRUE(model.startBlock(src, escape));
    }
    std::vector<uint8_t> bytes = tc.bytes;
    bytes.insert(bytes.end(), code.begin(), code.end());
    MemoryByteSource source(bytes);
    EXPECT_EQ(model.startBlock(source, escape), tc.ok);
    EXPECT_EQ(escape, tc.escape);
    EXPECT_EQ(model.hasModel(), tc.ok);
    EXPECT_EQ(model.heapBytes(), tc.heapBytes);
    if (tc.ok) {
      EXPECT_EQ(model.order(), tc.order);
    }
    // Parameters and the four code bytes are consumed, nothing more; a continuation without a
    // model stops after its parameter byte.
    EXPECT_EQ(source.position(), tc.modelBefore || tc.bytes[0] & 0x20 ? bytes.size() : 1u);
  }
}

// Runs PPM steps the way the Unpacker does, for blocks that are all PPM: escape + 0 starts the
// next block, escape + 2 ends, escape + 4/5 copy, anything else after escape is the escape byte.
bool DecodeEntry(PpmModel& model, MemoryByteSource& source, int32_t& escape, std::vector<uint8_t>& out) {
  auto copy = [&out](uint32_t length, uint32_t distance) {
    if (distance > out.size()) return false;
    for (uint32_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    return true;
  };
  for (;;) {
    int c = model.decodeSymbol();
    if (c < 0) return false;
    if (c != escape) {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    int n = model.decodeSymbol();
    if (n < 0) return false;
    if (n == 0) {
      if (!model.startBlock(source, escape)) return false;
    } else if (n == 2) {
      return true;
    } else if (n == 4) {
      uint32_t distance = 0;
      for (int i = 0; i < 3; ++i) {
        int d = model.decodeSymbol();
        if (d < 0) return false;
        distance = distance << 8 | static_cast<uint32_t>(d);
      }
      int length = model.decodeSymbol();
      if (length < 0 || !copy(static_cast<uint32_t>(length) + 32, distance + 2)) return false;
    } else if (n == 5) {
      int length = model.decodeSymbol();
      if (length < 0 || !copy(static_cast<uint32_t>(length) + 4, 1)) return false;
    } else {
      out.push_back(static_cast<uint8_t>(c));
    }
  }
}

TEST(PpmEscapeCodes, LiteralsRunsRepeatsAndBlockChangesSurviveRoundTrip) {
  // Text with the escape byte in it, a long run and a far repeat of an earlier stretch.
  std::vector<uint8_t> text = MakeTextLike(60000, 5);
  for (size_t i = 0; i < text.size(); i += 97) text[i] = 2;
  for (size_t i = 50; i < text.size(); i += 131) text[i] = 0x41;

  for (int escapeChoice : {-1, 0x41}) {
    SCOPED_TRACE(escapeChoice);
    std::vector<uint8_t> packed;
    std::vector<uint8_t> expected;
    PpmEncoder encoder;
    ASSERT_TRUE(encoder.startBlock(packed, true, 6, 2, escapeChoice));
    for (size_t i = 0; i < 20000; ++i) encoder.putByte(text[i]), expected.push_back(text[i]);
    encoder.putRun(259);
    expected.insert(expected.end(), 259, expected.back());
    encoder.putRun(4);
    expected.insert(expected.end(), 4, expected.back());
    // A continuation block: same model, fresh range coder.
    encoder.switchToLz();
    ASSERT_TRUE(encoder.startBlock(packed, false, 0, 0, -1));
    for (size_t i = 20000; i < 40000; ++i) encoder.putByte(text[i]), expected.push_back(text[i]);
    encoder.putMatch(30000, 287);
    for (uint32_t i = 0; i < 287; ++i) expected.push_back(expected[expected.size() - 30000]);
    encoder.putMatch(2, 32);
    for (uint32_t i = 0; i < 32; ++i) expected.push_back(expected[expected.size() - 2]);
    // A reset block with another order; 0x41 now stands for itself when it is not the escape.
    encoder.switchToLz();
    ASSERT_TRUE(encoder.startBlock(packed, true, 3, 1, 2));
    for (size_t i = 40000; i < text.size(); ++i) encoder.putByte(text[i]), expected.push_back(text[i]);
    encoder.endEntry();

    PpmModel model;
    int32_t escape = 2;
    MemoryByteSource source(packed);
    ASSERT_TRUE(model.startBlock(source, escape));
    std::vector<uint8_t> out;
    ASSERT_TRUE(DecodeEntry(model, source, escape, out));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(model.order(), 3);
    EXPECT_EQ(source.position(), packed.size());
  }
}

TEST(PpmEscapeCodes, SolidEntriesContinueTheModel) {
  // Two similar texts: the second, coded as a continuation, costs less than coded fresh.
  std::vector<uint8_t> first = MakeTextLike(100000, 11);
  std::vector<uint8_t> second = MakeTextLike(30000, 11);
  std::vector<uint8_t> packed;
  PpmEncoder encoder;
  ASSERT_TRUE(encoder.startBlock(packed, true, 6, 4, -1));
  for (uint8_t c : first) encoder.putByte(c);
  encoder.endEntry();
  size_t secondStart = packed.size();
  ASSERT_TRUE(encoder.startBlock(packed, false, 0, 0, -1));
  for (uint8_t c : second) encoder.putByte(c);
  encoder.endEntry();
  size_t continued = packed.size() - secondStart;

  std::vector<uint8_t> fresh;
  PpmEncoder alone;
  ASSERT_TRUE(alone.startBlock(fresh, true, 6, 4, -1));
  for (uint8_t c : second) alone.putByte(c);
  alone.endEntry();
  EXPECT_LT(continued, fresh.size());

  PpmModel model;
  int32_t escape = 2;
  MemoryByteSource source(packed);
  std::vector<uint8_t> out;
  ASSERT_TRUE(model.startBlock(source, escape));
  ASSERT_TRUE(DecodeEntry(model, source, escape, out));
  EXPECT_EQ(out, first);
  out.clear();
  ASSERT_TRUE(model.startBlock(source, escape));
  ASSERT_TRUE(DecodeEntry(model, source, escape, out));
  EXPECT_EQ(out, second);
}

// Damaged streams: every flipped byte must end in a decode failure or wrong output, never in a
// crash, a hang or a read outside the heap (the sanitizer build checks the last part).
TEST(PpmDamage, FlippedBytesFailCleanly) {
  std::vector<uint8_t> data = MakeTextLike(40000, 3);
  std::vector<uint8_t> noise = MakeNoise(4000, 3);
  data.insert(data.end(), noise.begin(), noise.end());
  for (int order : {2, 6, 64}) {
    std::vector<uint8_t> packed;
    PpmEncoder encoder;
    ASSERT_TRUE(encoder.startBlock(packed, true, order, 1, -1));
    for (uint8_t c : data) encoder.putSymbol(c);
    encoder.endEntry();
    uint32_t seed = 12345u + static_cast<uint32_t>(order);
    int diverged = 0;
    const int trials = 60;
    for (int trial = 0; trial < trials; ++trial) {
      std::vector<uint8_t> damaged = packed;
      for (int k = 0; k < 1 + trial % 3; ++k) {
        seed = seed * 1103515245u + 12345u;
        size_t pos = 2 + (seed >> 8) % (damaged.size() - 10);
        damaged[pos] ^= static_cast<uint8_t>(1 + (seed >> 3) % 255);
      }
      MemoryByteSource source(damaged);
      PpmModel model;
      int32_t escape = 2;
      ASSERT_TRUE(model.startBlock(source, escape));
      bool same = true;
      for (size_t i = 0; i < data.size() + 1000; ++i) {
        int c = model.decodeSymbol();
        if (c < 0) {
          same = false;
          break;
        }
        if (i < data.size() && c != data[i]) same = false;
      }
      diverged += !same;
    }
    // A flip in the last few code bytes can leave the decoded bytes intact; almost all others
    // change them.
    EXPECT_GE(diverged, trials * 9 / 10) << "order " << order;
  }
}

TEST(PpmDamage, GarbageAndTruncatedStreamsEndWithoutFault) {
  std::vector<uint8_t> data = MakeTextLike(30000, 8);
  std::vector<uint8_t> packed;
  PpmEncoder encoder;
  ASSERT_TRUE(encoder.startBlock(packed, true, 8, 1, -1));
  for (uint8_t c : data) encoder.putSymbol(c);
  encoder.endEntry();

  std::vector<uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
  std::vector<uint8_t> garbage = {0x27, 0x00};
  std::vector<uint8_t> noise = MakeNoise(20000, 77);
  garbage.insert(garbage.end(), noise.begin(), noise.end());
  for (const auto* stream : {&truncated, &garbage}) {
    MemoryByteSource source(*stream);
    PpmModel model;
    int32_t escape = 2;
    ASSERT_TRUE(model.startBlock(source, escape));
    size_t matched = 0;
    bool failed = false;
    for (size_t i = 0; i < 200000 && !failed; ++i) {
      int c = model.decodeSymbol();
      failed = c < 0;
      if (!failed && i == matched && i < data.size() && c == data[i]) ++matched;
    }
    EXPECT_LT(matched, data.size());
  }
}

}  // namespace
}  // namespace qiz
