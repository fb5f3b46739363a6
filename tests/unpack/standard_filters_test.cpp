#include "unpack/standard_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "unpack/filter_vm.h"

namespace qiz {
namespace {

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// VM memory with a block at address 0 and the global words a filter record would set.
struct Memory {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(FilterMemorySize + 4, 0);
  uint32_t R[8] = {};
  Memory(const std::vector<uint8_t>& block) {
    if (!block.empty()) memcpy(bytes.data(), block.data(), block.size());
    R[3] = GlobalAreaStart;
    R[4] = uint32_t(block.size());
    bytes[GlobalAreaStart + GlobalBlockLength] = uint8_t(block.size());
    bytes[GlobalAreaStart + GlobalBlockLength + 1] = uint8_t(block.size() >> 8);
  }
  uint8_t* data() { return bytes.data(); }
  uint32_t outputPos() const { return Word(&bytes[GlobalAreaStart + GlobalOutputPos]); }
  uint32_t outputSize() const { return Word(&bytes[GlobalAreaStart + GlobalBlockLength]); }
  std::vector<uint8_t> output() const {
    return std::vector<uint8_t>(bytes.begin() + outputPos(), bytes.begin() + outputPos() + outputSize());
  }
};

TEST(StandardFilters, E8AndE8E9) {
  struct Case {
    bool e9;
    uint32_t offset;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {false, 0, {0xE8, 0, 0, 0, 0}, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}},
      {false, 0x1000, {0xE8, 0, 0, 0, 0}, {0xE8, 0xFF, 0xEF, 0xFF, 0xFF}},
      {false, 0, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}, {0xE8, 0xFF, 0xFF, 0xFF, 0x00}},
      // Negative and beyond the position: left alone; 2^24 and up: left alone.
      {false, 0, {0xE8, 0xFE, 0xFF, 0xFF, 0xFF}, {0xE8, 0xFE, 0xFF, 0xFF, 0xFF}},
      {false, 0, {0xE8, 0, 0, 0, 1, 0}, {0xE8, 0, 0, 0, 1, 0}},
      // The four bytes after a converted address are skipped, even when they hold E8.
      {false, 0, {0xE8, 0xE8, 0, 0, 0, 0x90, 0x90}, {0xE8, 0xE7, 0, 0, 0, 0x90, 0x90}},
      {false, 0, {0xE9, 0x10, 0, 0, 0, 0}, {0xE9, 0x10, 0, 0, 0, 0}},
      {true, 0, {0xE9, 0x10, 0, 0, 0, 0}, {0xE9, 0x0F, 0, 0, 0, 0}},
      {true, 0, {0x90, 0xE8, 0x10, 0, 0, 0}, {0x90, 0xE8, 0x0E, 0, 0, 0}},
      // Four bytes or fewer: nothing to convert.
      {false, 0, {0xE8, 0, 0, 0}, {0xE8, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Memory m(c.in);
    m.R[6] = c.offset;
    RunStandardFilter(c.e9 ? StandardE8E9 : StandardE8, m.data(), m.R);
    EXPECT_EQ(m.outputPos(), 0u);
    EXPECT_EQ(m.output(), c.out) << &c - cases;
  }
}

// The byte-at-a-time conversion, as the reference for the filter's word-wide scan.
void ReferenceE8(std::vector<uint8_t>& b, uint32_t offset, bool e9) {
  const int32_t n = int32_t(b.size());
  for (int32_t i = 0; i + 4 < n;) {
    const uint8_t c = b[size_t(i++)];
    if (c != 0xE8 && !(e9 && c == 0xE9)) continue;
    const int32_t a = int32_t(Word(&b[size_t(i)]));
    const int32_t p = int32_t(uint32_t(i) + offset);
    uint32_t v = uint32_t(a);
    if (a < 0) {
      if (int32_t(uint32_t(a) + uint32_t(p)) >= 0) v = uint32_t(a) + 0x1000000u;
    } else if (a < 0x1000000) {
      v = uint32_t(a) - uint32_t(p);
    }
    for (int k = 0; k < 4; k++) b[size_t(i + k)] = uint8_t(v >> (8 * k));
    i += 4;
  }
}

// Opcodes at every place within and across the scanned words, in the last four bytes (never
// converted) and right before them; bytes that differ from E8/E9 by one bit must not count.
TEST(StandardFilters, E8ScanMatchesTheByteLoopAtEveryPosition) {
  const uint8_t alphabet[] = {0xE8, 0xE9, 0x00, 0xFF, 0x68, 0xEA, 0xE0, 0x01};
  uint32_t seed = 12345;
  for (int trial = 0; trial < 3000; trial++) {
    seed = seed * 1103515245u + 12345u;
    const size_t size = (seed >> 16) % 48;
    std::vector<uint8_t> block(size);
    for (uint8_t& b : block) {
      seed = seed * 1103515245u + 12345u;
      // Mostly filler, so that matches sit alone in some words and crowd others.
      b = (seed >> 16) % 4 == 0 ? alphabet[(seed >> 20) % 8] : uint8_t(0x90);
    }
    const bool e9 = trial & 1;
    const uint32_t offset = uint32_t(trial) * 977u;
    std::vector<uint8_t> expected = block;
    ReferenceE8(expected, offset, e9);
    Memory m(block);
    m.R[6] = offset;
    RunStandardFilter(e9 ? StandardE8E9 : StandardE8, m.data(), m.R);
    ASSERT_EQ(m.output(), expected) << "trial " << trial;
    // Nothing written behind the block.
    for (size_t i = size; i < size + 16; i++) ASSERT_EQ(m.bytes[i], 0) << "trial " << trial;
  }
}

void PutBits(std::vector<uint8_t>& b, uint32_t pos, uint32_t width, uint32_t value) {
  for (uint32_t i = 0; i < width; i++) {
    uint32_t bit = pos + i;
    b[bit / 8] = uint8_t((b[bit / 8] & ~(1u << (bit % 8))) | (((value >> i) & 1) << (bit % 8)));
  }
}

TEST(StandardFilters, ItaniumAdjustsBranchSlots) {
  // Template 0x10 (mask 4): only slot 2 is looked at; its address field moves by the bundle's
  // number (offset / 16) when the opcode field is 5.
  std::vector<uint8_t> block(22, 0xA5);
  block[0] = 0x10;
  PutBits(block, 87 + 37, 4, 5);
  PutBits(block, 87 + 13, 20, 0x12345);
  std::vector<uint8_t> expected = block;
  PutBits(expected, 87 + 13, 20, 0x12345 - 3);
  Memory m(block);
  m.R[6] = 0x30;
  RunStandardFilter(StandardItanium, m.data(), m.R);
  EXPECT_EQ(m.output(), expected);

  // Opcode field not 5, or a block of 21 bytes: unchanged.
  std::vector<uint8_t> other = block;
  PutBits(other, 87 + 37, 4, 4);
  Memory m2(other);
  m2.R[6] = 0x30;
  RunStandardFilter(StandardItanium, m2.data(), m2.R);
  EXPECT_EQ(m2.output(), other);
  block.resize(21);
  Memory m3(block);
  m3.R[6] = 0x30;
  RunStandardFilter(StandardItanium, m3.data(), m3.R);
  EXPECT_EQ(m3.output(), block);
}

TEST(StandardFilters, DeltaAndUpcaseWriteBehindTheBlock) {
  Memory delta({1, 2, 3, 4});
  delta.R[0] = 2;
  RunStandardFilter(StandardDelta, delta.data(), delta.R);
  EXPECT_EQ(delta.outputPos(), 4u);
  EXPECT_EQ(delta.output(), (std::vector<uint8_t>{0xFF, 0xFD, 0xFD, 0xF9}));

  Memory upcase({0x41, 0x02, 0x61, 0x02, 0x02});
  RunStandardFilter(StandardUpcase, upcase.data(), upcase.R);
  EXPECT_EQ(upcase.outputPos(), 5u);
  EXPECT_EQ(upcase.output(), (std::vector<uint8_t>{0x41, 0x41, 0x02}));
}

// Expected outputs come from a separate model of the predictors written from the same rules.
TEST(StandardFilters, RgbAndAudioPredictors) {
  const std::vector<uint8_t> image = {
      0x01, 0x0B, 0x12, 0x16, 0x1E, 0x27, 0x2D, 0x36, 0x3C, 0x3F, 0x4A, 0x4D,
      0x5A, 0x60, 0x69, 0x6D, 0x74, 0x7F, 0x84, 0x8C, 0x93, 0x99, 0xA0, 0xA9,
      0xAF, 0xB6, 0xC1, 0xC4, 0xCE, 0xD4, 0xDD, 0xDF, 0xEB, 0xED, 0xF5, 0xFF,
      0x05, 0x0E, 0x13, 0x1C, 0x24, 0x2C, 0x34, 0x39, 0x42, 0x47, 0x4E, 0x57,
      0x60, 0x66, 0x6B, 0x73, 0x78, 0x7F, 0x87, 0x90, 0x95, 0x9D, 0xA7, 0xAC};
  const std::vector<uint8_t> imageOut = {
      0xFF, 0x49, 0xDC, 0xD0, 0x84, 0xB0, 0x92, 0xB0, 0x7C, 0x48, 0xCE, 0x43,
      0xF1, 0x26, 0x01, 0x88, 0x29, 0xBA, 0x14, 0xF8, 0x2E, 0x52, 0x71, 0xAA,
      0x92, 0x53, 0x5A, 0x03, 0xED, 0xC8, 0xD8, 0xA5, 0x5D, 0xF8, 0x50, 0xE7,
      0x28, 0xA9, 0x6F, 0x1F, 0x39, 0xDE, 0x25, 0xD4, 0x60, 0x34, 0x0B, 0xD0,
      0x30, 0x9F, 0x49, 0x11, 0x12, 0xAC, 0xFC, 0x51, 0x29, 0xED, 0x1F, 0x7D};
  Memory rgb(image);
  rgb.R[0] = 12;  // 4 pixels a line
  rgb.R[1] = 1;
  RunStandardFilter(StandardRgb, rgb.data(), rgb.R);
  EXPECT_EQ(rgb.outputPos(), uint32_t(image.size()));
  EXPECT_EQ(rgb.output(), imageOut);

  const std::vector<uint8_t> sound = {
      0x03, 0x0D, 0x1A, 0x20, 0x2B, 0x33, 0x3A, 0x3B, 0x3C, 0x39, 0x37, 0x31,
      0x28, 0x1F, 0x12, 0x07, 0xFF, 0xEE, 0xE9, 0xDB, 0xD4, 0xCE, 0xC9, 0xC3,
      0xC7, 0xCA, 0xCA, 0xD3, 0xDC, 0xE6, 0xED, 0xFE, 0x08, 0x10, 0x1F, 0x2A,
      0x30, 0x34, 0x39, 0x38, 0x38, 0x38, 0x36, 0x2E, 0x23, 0x15, 0x0C, 0x04,
      0xF3, 0xEB, 0xDE, 0xD4, 0xCE, 0xC9, 0xC9, 0xC5, 0xC9, 0xC6, 0xCC, 0xD8,
      0xE1, 0xEE, 0xF4, 0x02, 0x0F, 0x1A, 0x22, 0x2D, 0x32, 0x39, 0x39, 0x38,
      0x38, 0x32, 0x2C, 0x24, 0x1E, 0x13, 0x03, 0xF9, 0xEF, 0xE3, 0xDB, 0xD1,
      0xC9, 0xC9, 0xC2, 0xC8, 0xC7, 0xCB, 0xD2, 0xDA, 0xE9, 0xF2, 0xFE, 0x08,
      0x17, 0x20, 0x28, 0x32};
  const std::vector<uint8_t> soundOut = {
      0xFD, 0x22, 0xF0, 0x4E, 0xD6, 0x80, 0xB6, 0xB7, 0x8B, 0xEE, 0x58, 0x29,
      0x1E, 0x60, 0xE3, 0x9A, 0xA7, 0xCE, 0x6E, 0xF6, 0x37, 0x15, 0x06, 0x27,
      0xDE, 0x33, 0xBF, 0x31, 0xAD, 0x22, 0xA6, 0x08, 0xA7, 0xE6, 0xB9, 0xB9,
      0xD0, 0x87, 0xF5, 0x4E, 0x21, 0x15, 0x53, 0xDD, 0x8A, 0xA5, 0xC7, 0x73,
      0x00, 0x47, 0x36, 0x23, 0x6C, 0x05, 0x99, 0xF2, 0xBD, 0xEF, 0xD7, 0xF6,
      0xEA, 0x07, 0xEC, 0x24, 0xE4, 0x49, 0xD3, 0x7C, 0xB1, 0xB9, 0x82, 0xF7,
      0x4C, 0x3C, 0x11, 0x7C, 0xD0, 0xBD, 0x8F, 0xFA, 0x4E, 0x2F, 0x0D, 0x5B,
      0xCE, 0x77, 0x98, 0x88, 0x6E, 0x8C, 0x53, 0x84, 0x43, 0x6C, 0x3D, 0x49,
      0x49, 0x1C, 0x5F, 0xE4};
  Memory audio(sound);
  audio.R[0] = 2;
  RunStandardFilter(StandardAudio, audio.data(), audio.R);
  EXPECT_EQ(audio.output(), soundOut);
}

// Register values no well-formed record produces must not hang, and writes must stay in the
// block and behind it, apart from the output words of the global area (the sanitizer build
// also checks every read).
TEST(StandardFilters, HostileParametersStayInsideTheirArea) {
  const uint32_t bad[] = {0, 1, 2, 3, 0x1DFFF, 0x1E000, 0x3BFFF, 0x3C000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  std::vector<uint8_t> memory(FilterMemorySize + 4, 0xE8);
  for (uint32_t kind = 0; kind <= 8; kind++)
    for (uint32_t n : bad)
      for (uint32_t p : bad) {
        uint32_t R[8] = {p, p, 0, GlobalAreaStart, n, 0, p, FilterMemorySize};
        RunStandardFilter(kind, memory.data(), R);
        for (uint32_t i = GlobalAreaStart; i < memory.size(); i++) {
          if (i >= GlobalAreaStart + GlobalBlockLength && i < GlobalAreaStart + GlobalOutputPos + 4) continue;
          ASSERT_EQ(memory[i], 0xE8) << "kind " << kind << " n " << n << " p " << p << " at " << i;
        }
      }
}

}  // namespace
}  // namespace qiz
