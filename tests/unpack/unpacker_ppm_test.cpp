// PPM blocks inside entries: switching between LZ and PPM blocks, the escape commands, solid
// continuation and damaged PPM data, decoded by the Unpacker.
#include <gtest/gtest.h>

#include <string>

#include "pack/ppm_encoder.h"
#include "tests/support/lz_stream_builder.h"
#include "tests/support/memory_io.h"
#include "tests/support/ppm_test_data.h"
#include "unpack/unpacker.h"

namespace qiz {
namespace {

using test::DecodeStream;
using test::LzLengths;
using test::LzStreamBuilder;
using test::MemoryIo;

void PutText(PpmEncoder& encoder, const std::string& text, std::vector<uint8_t>& expected) {
  for (char c : text) {
    encoder.putByte(static_cast<uint8_t>(c));
    expected.push_back(static_cast<uint8_t>(c));
  }
}

TEST(UnpackerPpm, EntrySwitchesBetweenPpmAndLzBlocks) {
  std::vector<uint8_t> stream;
  std::vector<uint8_t> expected;
  PpmEncoder ppm;
  ASSERT_TRUE(ppm.startBlock(stream, true, 6, 1, -1));
  // Byte 2 is the default escape and goes out as escape + 1.
  PutText(ppm, "PPM first: \x02 escaped, then a run", expected);
  ppm.putRun(10);  // escape + 5: ten more of the last byte
  expected.insert(expected.end(), 10, 'n');
  ppm.putMatch(11, 40);  // escape + 4: 40 bytes from 11 back, overlapping
  for (int i = 0; i < 40; ++i) expected.push_back(expected[expected.size() - 11]);
  ppm.switchToLz();  // escape + 0: an LZ block follows on the next byte

  LzStreamBuilder lz;
  lz.tables(LzLengths::Uniform());
  lz.literals("<LZ in between>");
  lz.match(6, 15);
  lz.newTablesFollow();
  stream.insert(stream.end(), lz.bits().bytes.begin(), lz.bits().bytes.end());
  std::string lzText = "<LZ in between>";
  expected.insert(expected.end(), lzText.begin(), lzText.end());
  for (int i = 0; i < 6; ++i) expected.push_back(expected[expected.size() - 15]);

  // The model continues in the next PPM block, which makes 'A' the escape symbol.
  ASSERT_TRUE(ppm.startBlock(stream, false, 0, 0, 'A'));
  PutText(ppm, "And back to PPM with A as escape and \x02 as a plain byte. ", expected);
  // The longest distance the code carries is 4 window sizes and one byte: the window position
  // wraps, so it repeats the last byte like a distance of 1.
  ppm.putMatch(0x1000001, 32);
  expected.insert(expected.end(), 32, ' ');
  PutText(ppm, "End.", expected);
  ppm.endEntry();
  stream.resize(stream.size() + 8, 0);
  std::vector<uint8_t> out = DecodeStream(stream);
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(expected.begin(), expected.end()));
}

TEST(UnpackerPpm, SolidEntriesContinueTheModelAndTheEscape) {
  std::vector<uint8_t> first, second;
  std::vector<uint8_t> expected1, expected2;
  PpmEncoder ppm;
  ASSERT_TRUE(ppm.startBlock(first, true, 8, 2, '#'));
  PutText(ppm, "first entry, # is the escape; ", expected1);
  ppm.endEntry();
  // The next entry reads a block header again (the PPM block left no LZ tables loaded) and
  // continues the model; the escape symbol carries over.
  ASSERT_TRUE(ppm.startBlock(second, false, 0, 0, -1));
  PutText(ppm, "second entry # still escaped", expected2);
  ppm.endEntry();
  first.resize(first.size() + 8, 0);
  second.resize(second.size() + 8, 0);

  MemoryIo io(first);
  Unpacker unpacker(io);
  ASSERT_TRUE(unpacker.init());
  unpacker.destSize = INT64_MAX;
  unpacker.unpack(29, false);
  EXPECT_EQ(io.output, expected1);
  io.output.clear();
  io.next(second);
  unpacker.unpack(29, true);
  EXPECT_EQ(io.output, expected2);

  // Without the solid flag the second entry's continuation block finds a reset escape
  // symbol (2), so '#' no longer works as the escape and the output differs.
  MemoryIo alone(second);
  Unpacker fresh(alone);
  ASSERT_TRUE(fresh.init());
  fresh.destSize = INT64_MAX;
  fresh.unpack(29, false);
  EXPECT_TRUE(alone.output.empty());  // a continuation block without a model fails at once
}

TEST(UnpackerPpm, OutputStopsAtDestSize) {
  std::vector<uint8_t> text = MakeTextLike(5000, 4);
  std::vector<uint8_t> stream;
  PpmEncoder ppm;
  ASSERT_TRUE(ppm.startBlock(stream, true, 4, 1, -1));
  for (uint8_t c : text) ppm.putByte(c);
  ppm.endEntry();
  stream.resize(stream.size() + 8, 0);
  std::vector<uint8_t> out = DecodeStream(stream, 1234);
  EXPECT_EQ(out, std::vector<uint8_t>(text.begin(), text.begin() + 1234));
}

// Damaged PPM data through the whole decoder: flipped bytes and cut streams end the entry
// without a fault; the output is wrong or short, which the caller sees by CRC and size.
TEST(UnpackerPpm, DamagedBlocksEndTheEntry) {
  std::vector<uint8_t> text = MakeTextLike(60000, 9);
  for (size_t i = 0; i < text.size(); i += 50) text[i] = 2;
  std::vector<uint8_t> stream;
  PpmEncoder ppm;
  ASSERT_TRUE(ppm.startBlock(stream, true, 16, 1, -1));
  for (uint8_t c : text) ppm.putByte(c);
  ppm.endEntry();
  ASSERT_EQ(DecodeStream(stream), text);

  uint32_t seed = 99;
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<uint8_t> damaged = stream;
    seed = seed * 1103515245u + 12345u;
    size_t pos = 2 + (seed >> 8) % (damaged.size() - 12);
    damaged[pos] ^= static_cast<uint8_t>(1 + (seed >> 4) % 255);
    if (trial % 4 == 3) damaged.resize(pos);
    std::vector<uint8_t> out = DecodeStream(damaged, static_cast<int64_t>(text.size()));
    EXPECT_NE(out, text) << "trial " << trial;
  }
}

}  // namespace
}  // namespace qiz
