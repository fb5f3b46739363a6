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

// Decodes `packed1` as a new entry and `packed2` as the solid entry after it.
void ExpectSolidPairDecodes(const std::vector<uint8_t>& packed1, const std::vector<uint8_t>& first,
                            const std::vector<uint8_t>& packed2, const std::vector<uint8_t>& second) {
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

  ExpectSolidPairDecodes(packed1, first, packed2, second);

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

// The order and heap named by the parameter bytes of a block that opens a model.
PpmTrialChoice BlockParameters(const std::vector<uint8_t>& packed) {
  PpmTrialChoice written;
  if (packed.size() < 2 || (packed[0] & 0x20) == 0) return written;
  int order = (packed[0] & 0x1F) + 1;
  written.order = order > 16 ? 16 + (order - 16) * 3 : order;
  written.heapMb = packed[1] + 1u;
  return written;
}

// Text whose lines come from a fixed set of a few hundred, as in a set of documents that
// share their boilerplate: long contexts predict it, which random words do not.
std::vector<uint8_t> LinesText(size_t size, uint32_t seed) {
  const std::vector<uint8_t> words = MakeTextLike(40000, seed, 3000);
  std::vector<uint8_t> data;
  uint32_t x = seed * 2654435761u + 1;
  while (data.size() < size) {
    x = x * 1103515245u + 12345u;
    const size_t line = (x >> 8) % 400;
    data.insert(data.end(), words.begin() + line * 100, words.begin() + line * 100 + 60 + line % 40);
    data.push_back('\n');
  }
  data.resize(size);
  return data;
}

// Packs `data` as one entry at level 5 told `bytesToCode`, fed in pieces of `piece` bytes.
std::vector<uint8_t> PackByTrial(PpmEntryEncoder& encoder, const std::vector<uint8_t>& data, int64_t bytesToCode,
                                 size_t piece = 1 << 16) {
  std::vector<uint8_t> out;
  encoder.setBytesToCode(bytesToCode);
  EXPECT_TRUE(encoder.beginEntry(false, out));
  for (size_t at = 0; at < data.size(); at += piece) encoder.feed(data.data() + at, std::min(piece, data.size() - at));
  encoder.finishEntry();
  return out;
}

// A model opened at the trial level takes the order and heap its trial chose, writes them in
// the block, and the entry decodes whatever the input, however it is fed: around the end of the
// sample, shorter than it, or empty. The heap is sized for the entry told: its model never runs
// out and starts over.
TEST(PpmEntryEncoder, TrialChosenModelsRoundTrip) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    size_t piece;     // bytes per feed
    uint32_t capMb;   // the most heap the trial may choose
    int minOrder, maxOrder;
    uint32_t maxHeapMb;
  };
  const std::vector<uint8_t> text = LinesText(300000, 51);
  const Case cases[] = {
      // Text gains from long contexts; noise only loses by them, so the walk goes down.
      {"text", text, 4096, 256, 12, 31, 16},
      {"noise", MakeNoise(100000, 53), 100000, 256, 4, 8, 8},
      // Fed in pieces that straddle the end of the sample, then coded on past it.
      {"past the sample", LinesText(PpmTrialSample + 70000, 52), 300007, 256, 12, 31, 48},
      // A small cap: the trial models run out on the higher orders, which lose.
      {"capped heap", text, 1 << 20, 2, 4, 31, 2},
      {"a few KB", LinesText(3000, 54), 1000, 256, 4, 31, 1},
      {"empty", {}, 1, 256, 4, 31, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PpmPackOptions options = PpmOptionsForLevel(5);
    ASSERT_TRUE(options.chooseByTrial);
    options.heapMb = c.capMb;
    PpmEntryEncoder encoder(options);
    const std::vector<uint8_t> out = PackByTrial(encoder, c.data, int64_t(c.data.size()), c.piece);
    const PpmTrialChoice chosen = encoder.lastTrial();
    EXPECT_GE(chosen.order, c.minOrder);
    EXPECT_LE(chosen.order, c.maxOrder);
    EXPECT_GE(chosen.heapMb, 1u);
    EXPECT_LE(chosen.heapMb, c.maxHeapMb);
    if (c.capMb == 256) {
      EXPECT_EQ(encoder.modelRestarts(), 0u);
    }
    const PpmTrialChoice written = BlockParameters(out);
    EXPECT_EQ(written.order, chosen.order);
    EXPECT_EQ(written.heapMb, chosen.heapMb);
    EXPECT_EQ(DecodeStream(Padded(out)), c.data);
  }
}

// The heap follows the bytes the model is told it will code, not a length assumed for it: the
// same 200 KB declare a few MB alone (or when nothing is told), more when a solid run holds
// 8 MB, and at most the 256 MB a block can name for 1 GB.
TEST(PpmEntryEncoder, TrialHeapFollowsTheBytesToCode) {
  const std::vector<uint8_t> text = LinesText(200000, 55);
  uint32_t heaps[4] = {};
  const int64_t told[4] = {int64_t(text.size()), -1, int64_t(8) << 20, int64_t(1) << 30};
  for (int k = 0; k < 4; ++k) {
    PpmEntryEncoder encoder(PpmOptionsForLevel(5));
    const std::vector<uint8_t> out = PackByTrial(encoder, text, told[k]);
    heaps[k] = encoder.lastTrial().heapMb;
    EXPECT_EQ(encoder.modelRestarts(), 0u) << k;
    EXPECT_EQ(DecodeStream(Padded(out)), text) << k;
  }
  EXPECT_LE(heaps[0], 8u);
  EXPECT_EQ(heaps[1], heaps[0]);
  // The need per byte measured on the sample times 8 MB: at least the eighth of the heap its
  // text takes per byte.
  EXPECT_GE(heaps[2], 64u);
  EXPECT_LT(heaps[2], 256u);
  EXPECT_EQ(heaps[3], 256u);
}

// In a solid run only the entry that opens the model has a trial; the next one continues the
// chosen model in a continuation block, and a plain entry after them opens a model of its own.
TEST(PpmEntryEncoder, TrialOpensTheModelOnceInASolidRun) {
  const std::vector<uint8_t> first = LinesText(120000, 56);
  const std::vector<uint8_t> second = MakeNoise(30000, 57);
  PpmEntryEncoder encoder(PpmOptionsForLevel(5));
  std::vector<uint8_t> packed1 = PackByTrial(encoder, first, int64_t(first.size() + second.size()));
  const PpmTrialChoice opened = encoder.lastTrial();
  EXPECT_GE(opened.order, 12);
  std::vector<uint8_t> packed2;
  ASSERT_TRUE(encoder.beginEntry(true, packed2));
  encoder.feed(second.data(), second.size());
  encoder.finishEntry();
  ASSERT_FALSE(packed2.empty());
  EXPECT_EQ(packed2[0] & 0x20, 0);  // no reset: the model goes on
  EXPECT_EQ(encoder.lastTrial().order, opened.order);

  ExpectSolidPairDecodes(packed1, first, packed2, second);

  // Noise alone: a new trial, which keeps to low orders.
  std::vector<uint8_t> packed3 = PackByTrial(encoder, second, int64_t(second.size()));
  EXPECT_LT(encoder.lastTrial().order, opened.order);
  EXPECT_EQ(DecodeStream(Padded(packed3)), second);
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
