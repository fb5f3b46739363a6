// Whole entries packed as PPM blocks and decoded by the Unpacker.
#include "pack/ppm_encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "pack/lz_encoder.h"
#include "tests/support/lz_stream_builder.h"
#include "tests/support/memory_io.h"
#include "tests/support/ppm_test_data.h"
#include "tests/support/sample_data.h"
#include "unpack/unpacker.h"

namespace qiz {
namespace {

using test::DecodeStream;
using test::MemoryIo;

std::vector<uint8_t> Padded(std::vector<uint8_t> packed) {
  packed.resize(packed.size() + 8, 0);
  return packed;
}

TEST(PpmEntryEncoder, RepeatsRunsAndEscapeBytesRoundTrip) {
  std::vector<uint8_t> data = MakeTextLike(200000, 21);
  // The escape byte, a long run, a run at the very start of a later stretch, and big repeats:
  // one near, one about 3 MB back.
  for (size_t i = 0; i < data.size(); i += 333) data[i] = 2;
  data.insert(data.begin() + 1000, 5000, 'x');
  std::vector<uint8_t> chunk(data.begin() + 20000, data.begin() + 26000);
  data.insert(data.end(), chunk.begin(), chunk.end());
  std::vector<uint8_t> filler = MakeNoise(3 << 20, 5);
  std::vector<uint8_t> far(data.begin() + 50000, data.begin() + 52000);
  data.insert(data.end(), filler.begin(), filler.end());
  data.insert(data.end(), far.begin(), far.end());

  PpmPackOptions options;
  options.order = 4;
  options.heapMb = 4;
  std::vector<uint8_t> out;
  PpmEntryEncoder encoder(options);
  ASSERT_TRUE(encoder.beginEntry(false, out));
  // Fed in uneven pieces, as the writer does.
  for (size_t at = 0; at < data.size(); at += 70001)
    encoder.feed(data.data() + at, std::min<size_t>(70001, data.size() - at));
  encoder.finishEntry();
  EXPECT_GE(encoder.runs, 19u);    // 5000 bytes of 'x' need 20 codes of at most 259
  EXPECT_GE(encoder.repeats, 25u); // 6000 + 2000 bytes in codes of at most 287
  EXPECT_EQ(DecodeStream(Padded(out)), data);
}

TEST(PpmEntryEncoder, HistoryBeyondTheBufferLimitStillRoundTrips) {
  // More than two windows of input: the encoder drops old history while coding. Mostly runs,
  // which code quickly, with numbered lines that repeat at distances near the window size.
  std::vector<uint8_t> data;
  std::string line;
  for (int i = 0; data.size() < (9u << 20); ++i) {
    line = "line " + std::to_string(i % 5000) + " of the long file\n";
    data.insert(data.end(), line.begin(), line.end());
    data.insert(data.end(), 250 + i % 7, static_cast<uint8_t>('a' + i % 26));
  }
  PpmPackOptions options;
  options.order = 3;
  options.heapMb = 2;
  std::vector<uint8_t> packed = PpmEntryEncoder::Pack(data.data(), data.size(), options);
  EXPECT_LT(packed.size(), data.size() / 50);
  EXPECT_EQ(DecodeStream(Padded(packed)), data);
}

TEST(PpmEntryEncoder, SolidEntriesShareModelAndWindow) {
  std::vector<uint8_t> first = MakeTextLike(80000, 31);
  std::vector<uint8_t> second = MakeTextLike(20000, 32);
  // The second entry repeats a stretch of the first: a repeat reaches into the previous entry.
  second.insert(second.begin() + 100, first.begin() + 1000, first.begin() + 3000);

  PpmEntryEncoder encoder;
  std::vector<uint8_t> packed1, packed2;
  ASSERT_TRUE(encoder.beginEntry(false, packed1));
  encoder.feed(first.data(), first.size());
  encoder.finishEntry();
  uint64_t repeatsBefore = encoder.repeats;
  ASSERT_TRUE(encoder.beginEntry(true, packed2));
  encoder.feed(second.data(), second.size());
  encoder.finishEntry();
  EXPECT_GE(encoder.repeats - repeatsBefore, 6u);

  MemoryIo io(Padded(packed1));
  Unpacker unpacker(io);
  ASSERT_TRUE(unpacker.init());
  unpacker.destSize = INT64_MAX;
  unpacker.unpack(29, false);
  EXPECT_EQ(io.output, first);
  io.output.clear();
  io.next(Padded(packed2));
  unpacker.unpack(29, true);
  EXPECT_EQ(io.output, second);

  // A non-solid entry after it must not refer to the earlier one.
  std::vector<uint8_t> packed3;
  ASSERT_TRUE(encoder.beginEntry(false, packed3));
  encoder.feed(second.data(), second.size());
  encoder.finishEntry();
  EXPECT_EQ(DecodeStream(Padded(packed3)), second);
}

TEST(PpmEntryEncoder, SampleDecidesBetweenPpmAndLz) {
  std::vector<uint8_t> text = MakeTextLike(64 << 10, 41);
  EXPECT_TRUE(PreferPpm(text.data(), text.size(), 3));
  // Incompressible data and long exact repeats of a short block are LZ's ground.
  std::vector<uint8_t> noise = MakeNoise(64 << 10, 42);
  EXPECT_FALSE(PreferPpm(noise.data(), noise.size(), 3));
  std::vector<uint8_t> block = MakeNoise(3000, 43);
  std::vector<uint8_t> repeated;
  while (repeated.size() < (64u << 10)) repeated.insert(repeated.end(), block.begin(), block.end());
  EXPECT_FALSE(PreferPpm(repeated.data(), repeated.size(), 3));
  std::vector<uint8_t> audio = test::SampleAudio(64 << 10, 44);
  EXPECT_FALSE(PreferPpm(audio.data(), audio.size(), 3));  // LZ with its delta filter wins big
  EXPECT_FALSE(PreferPpm(nullptr, 0, 3));
}

// A long entry of machine code stays with LZ unless PPM leads by far on its start: LZ with the
// x86 transform catches up over the rest of the file. Text keeps going to PPM however long.
TEST(PpmEntryEncoder, LongCodeEntriesNeedAWideLeadForPpm) {
  std::vector<uint8_t> code = test::SampleX86(64 << 10, 45);
  std::vector<uint8_t> text = MakeTextLike(64 << 10, 46);
  std::vector<uint8_t> noise = MakeNoise(64 << 10, 47);
  EXPECT_TRUE(LooksLikeX86Code(code.data(), code.size()));
  EXPECT_FALSE(LooksLikeX86Code(text.data(), text.size()));
  EXPECT_FALSE(LooksLikeX86Code(noise.data(), noise.size()));
  // UTF-8 text in scripts whose lead byte is E8 is not code: no near-call displacements follow.
  std::string cjk;
  for (int i = 0; i < 4000; i++) cjk += i % 3 ? "\xE8\xAA\x9E" : "\xE8\xA8\x80 ";
  EXPECT_FALSE(LooksLikeX86Code(reinterpret_cast<const uint8_t*>(cjk.data()), cjk.size()));

  EXPECT_FALSE(PreferPpm(code.data(), code.size(), 5, true));
  EXPECT_TRUE(PreferPpm(text.data(), text.size(), 5, true));
}

TEST(PpmEntryEncoder, LevelsRaiseOrderAndMemory) {
  int lastOrder = 0;
  uint32_t lastHeap = 0;
  for (int level = 1; level <= 5; ++level) {
    PpmPackOptions options = PpmOptionsForLevel(level);
    EXPECT_GE(options.order, lastOrder);
    EXPECT_GE(options.heapMb, lastHeap);
    EXPECT_EQ(PpmNearestOrder(options.order), options.order);
    lastOrder = options.order;
    lastHeap = options.heapMb;
  }
  EXPECT_EQ(PpmOptionsForLevel(3).order, 6);
  EXPECT_EQ(PpmOptionsForLevel(3).heapMb, 16u);
  EXPECT_GT(PpmOptionsForLevel(5).order, 6);
}

}  // namespace
}  // namespace qiz
