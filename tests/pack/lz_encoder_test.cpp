// The compressor is checked through the decoder: whatever it writes must come back unchanged.
#include "pack/lz_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "tests/support/memory_io.h"
#include "tests/support/sample_data.h"
#include "unpack/unpacker.h"

namespace qiz {
namespace {

using test::MemoryIo;

std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed, int64_t destSize) {
  MemoryIo io(packed);
  Unpacker unpacker(io);
  EXPECT_TRUE(unpacker.init());
  unpacker.destSize = destSize;
  unpacker.unpack(29, false);
  return io.output;
}

struct RoundTripCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  int levels[5];  // levels to try, 0 ends the list
};

class LzRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LzRoundTrip, DecodesToTheInput) {
  const std::vector<uint8_t> data = GetParam().make();
  for (int level : GetParam().levels) {
    if (level == 0) break;
    SCOPED_TRACE(std::string(GetParam().name) + " level " + std::to_string(level));
    LzEncoderOptions options;
    options.level = level;
    const std::vector<uint8_t> packed = LzEncoder::Pack(data.data(), data.size(), options);
    const std::vector<uint8_t> out = Unpack(packed, int64_t(data.size()));
    ASSERT_EQ(out.size(), data.size());
    EXPECT_TRUE(out == data);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LzRoundTrip,
    ::testing::Values(
        RoundTripCase{"empty", [] { return std::vector<uint8_t>(); }, {1, 5}},
        RoundTripCase{"one byte", [] { return std::vector<uint8_t>{0x42}; }, {1, 5}},
        RoundTripCase{"three bytes", [] { return std::vector<uint8_t>{7, 7, 7}; }, {1, 4, 5}},
        // Every byte once: the best parse has no match at all.
        RoundTripCase{"no matches",
                      [] {
                        std::vector<uint8_t> d(256);
                        for (size_t i = 0; i < d.size(); i++) d[i] = uint8_t(i * 167 + 13);
                        return d;
                      },
                      {1, 5}},
        // A filtered stretch that starts and ends inside what the splitter would code as one block.
        RoundTripCase{"text, code, text",
                      [] {
                        std::vector<uint8_t> d = test::SampleText(70000, 11);
                        const std::vector<uint8_t> x = test::SampleX86(150000, 12);
                        const std::vector<uint8_t> t = test::SampleText(30000, 13);
                        d.insert(d.end(), x.begin(), x.end());
                        d.insert(d.end(), t.begin(), t.end());
                        return d;
                      },
                      {3, 4, 5}},
        // Records that differ from an earlier one in a single byte: the optimal levels code a
        // match, the changed byte and old distance 0 as one step of their search.
        RoundTripCase{"records with one changed byte",
                      [] {
                        std::mt19937 rng(31);
                        std::vector<uint8_t> d = test::SampleRandom(40 * 64, 32);
                        for (int i = 0; i < 6000; i++) {
                          const size_t from = d.size() - 40 * (1 + rng() % 64);
                          for (size_t k = 0; k < 40; k++) d.push_back(d[from + k]);
                          d[d.size() - 1 - rng() % 40] = uint8_t(rng());
                        }
                        return d;
                      },
                      {4, 5}},
        RoundTripCase{"text", [] { return test::SampleText(300000); }, {1, 2, 3, 4, 5}},
        RoundTripCase{"x86", [] { return test::SampleX86(400000); }, {1, 3, 5}},
        RoundTripCase{"random", [] { return test::SampleRandom(200000); }, {1, 5}},
        RoundTripCase{"runs", [] { return test::SampleRuns(500000); }, {1, 3, 5}},
        RoundTripCase{"audio", [] { return test::SampleAudio(300000); }, {1, 3}},
        // Longer than the window: matches and filter blocks across the wrap of the decoder's
        // window and the compressor's buffer slides.
        RoundTripCase{"beyond the window",
                      [] {
                        std::vector<uint8_t> d = test::SampleText(5 << 20, 9);
                        const std::vector<uint8_t> x = test::SampleX86(3 << 20, 10);
                        d.insert(d.begin() + (2 << 20), x.begin(), x.end());
                        // A repeat of the start, 8 MB later: too far to match, must still decode.
                        d.insert(d.end(), d.begin(), d.begin() + 100000);
                        return d;
                      },
                      {1, 4}}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) {
      std::string n = info.param.name;
      for (auto& c : n)
        if (!isalnum(uint8_t(c))) c = '_';
      return n;
    });

TEST(LzEncoder, UsesEveryMatchKindAndTheFilters) {
  // A mix that calls for literals, new and repeated distances, the repeat code, short
  // distances (bytes from a small alphabet), low-distance repeats (32-byte records copied from
  // varying earlier records, so every distance ends in the same low bits), similar blocks of
  // text (tables kept from the previous block) and the x86 filter.
  std::mt19937 rng(77);
  std::vector<uint8_t> data = test::SampleText(600000);
  const std::vector<uint8_t> code = test::SampleX86(200000);
  data.insert(data.end(), code.begin(), code.end());
  const std::vector<uint8_t> records = test::SampleRandom(32 * 500, 78);
  for (int i = 0; i < 3000; i++) {
    const size_t r = rng() % 500;
    data.insert(data.end(), records.begin() + long(32 * r), records.begin() + long(32 * r + 32));
  }
  for (int i = 0; i < 20000; i++) data.push_back(uint8_t('A' + rng() % 40));
  LzEncoder enc;
  enc.beginEntry(false);
  enc.feed(data.data(), data.size());
  enc.finishEntry();
  const std::vector<uint8_t> packed = enc.takePacked();
  const LzStats& s = enc.stats();
  EXPECT_GT(s.literals, 0u);
  EXPECT_GT(s.matches, 0u);
  EXPECT_GT(s.repeats, 0u);
  EXPECT_GT(s.oldDistances, 0u);
  EXPECT_GT(s.shortDistances, 0u);
  EXPECT_GT(s.lowDistRepeats, 0u);
  EXPECT_GT(s.filters, 0u);
  EXPECT_GT(s.blocks, 1u);
  EXPECT_GT(s.keptTables, 0u);
  EXPECT_TRUE(Unpack(packed, int64_t(data.size())) == data);
}

TEST(LzEncoder, BlocksEndWhereTheStatisticsChange) {
  // The splitter looks at segments of a few KB: stretches of one kind of data share tables
  // (far fewer blocks than segments), a change of kind is worth new ones.
  const std::vector<uint8_t> text = test::SampleText(200000, 21);
  std::vector<uint8_t> mixed = test::SampleText(120000, 22);
  const std::vector<uint8_t> rnd = test::SampleRandom(120000, 23);
  const std::vector<uint8_t> more = test::SampleText(120000, 24);
  mixed.insert(mixed.end(), rnd.begin(), rnd.end());
  mixed.insert(mixed.end(), more.begin(), more.end());
  const struct {
    const char* name;
    const std::vector<uint8_t>& data;
    uint64_t minBlocks, maxBlocks;
  } cases[] = {{"text", text, 1, 8}, {"text, random, text", mixed, 3, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LzEncoderOptions options;
    options.level = 5;
    options.useFilters = false;
    LzEncoder enc(options);
    enc.beginEntry(false);
    enc.feed(c.data.data(), c.data.size());
    enc.finishEntry();
    EXPECT_GE(enc.stats().blocks, c.minBlocks);
    EXPECT_LE(enc.stats().blocks, c.maxBlocks);
    EXPECT_TRUE(Unpack(enc.takePacked(), int64_t(c.data.size())) == c.data);
  }
}

TEST(LzEncoder, FiltersMakeExecutablesAndSamplesSmaller) {
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {{"x86", test::SampleX86(300000)}, {"audio", test::SampleAudio(300000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LzEncoderOptions with, without;
    without.useFilters = false;
    LzEncoder a(with);
    a.beginEntry(false);
    a.feed(c.data.data(), c.data.size());
    a.finishEntry();
    const size_t filtered = a.takePacked().size();
    const size_t plain = LzEncoder::Pack(c.data.data(), c.data.size(), without).size();
    EXPECT_GT(a.stats().filters, 0u);
    EXPECT_LT(filtered, plain - plain / 10);
  }
}

TEST(LzEncoder, TextAndRandomDataGetNoFilter) {
  for (const auto& data : {test::SampleText(200000), test::SampleRandom(200000)}) {
    LzEncoder enc;
    enc.beginEntry(false);
    enc.feed(data.data(), data.size());
    enc.finishEntry();
    EXPECT_EQ(enc.stats().filters, 0u);
  }
}

TEST(LzEncoder, HigherLevelsCompressAtLeastAsWellOnText) {
  const std::vector<uint8_t> data = test::SampleText(400000);
  LzEncoderOptions fast, best;
  fast.level = 1;
  best.level = 5;
  const size_t a = LzEncoder::Pack(data.data(), data.size(), fast).size();
  const size_t b = LzEncoder::Pack(data.data(), data.size(), best).size();
  EXPECT_LT(b, a);
  // Incompressible input grows only by the block overhead.
  const std::vector<uint8_t> rnd = test::SampleRandom(100000);
  EXPECT_LT(LzEncoder::Pack(rnd.data(), rnd.size(), best).size(), rnd.size() + rnd.size() / 100);
}

TEST(LzEncoder, FeedingInPiecesGivesTheSameStream) {
  const std::vector<uint8_t> data = test::SampleX86(300000);
  const std::vector<uint8_t> whole = LzEncoder::Pack(data.data(), data.size());
  LzEncoder enc;
  enc.beginEntry(false);
  std::vector<uint8_t> pieces;
  for (size_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 3 + 1) {
    enc.feed(data.data() + pos, std::min(step, data.size() - pos));
    const std::vector<uint8_t> part = enc.takePacked();
    pieces.insert(pieces.end(), part.begin(), part.end());
  }
  enc.finishEntry();
  const std::vector<uint8_t> rest = enc.takePacked();
  pieces.insert(pieces.end(), rest.begin(), rest.end());
  EXPECT_TRUE(pieces == whole);
}

TEST(LzEncoder, SolidEntriesDecodeInSequenceAndShareHistory) {
  // Entries 2 and 4 repeat earlier ones, so solid coding must make them nearly free.
  const std::vector<std::vector<uint8_t>> entries = {
      test::SampleText(150000, 21), test::SampleX86(120000, 22), test::SampleText(150000, 21),
      {}, test::SampleX86(120000, 22), test::SampleRandom(1000, 23)};
  LzEncoder enc;
  std::vector<std::vector<uint8_t>> packed;
  for (size_t i = 0; i < entries.size(); i++) {
    enc.beginEntry(i > 0);
    enc.feed(entries[i].data(), entries[i].size());
    enc.finishEntry();
    packed.push_back(enc.takePacked());
  }
  EXPECT_LT(packed[2].size(), 1000u);
  EXPECT_LT(packed[4].size(), 1000u);

  MemoryIo io;
  Unpacker unpacker(io);
  ASSERT_TRUE(unpacker.init());
  for (size_t i = 0; i < entries.size(); i++) {
    SCOPED_TRACE(i);
    io.next(packed[i]);
    io.output.clear();
    unpacker.destSize = int64_t(entries[i].size());
    unpacker.unpack(29, i > 0);
    EXPECT_TRUE(io.output == entries[i]);
  }
}

TEST(LzEncoder, NonSolidEntryAfterOthersStartsAfresh) {
  // The same encoder reused for an independent entry must not refer to the earlier data.
  // The finders keep the old positions, so only the distance limits keep them out of reach.
  const std::vector<uint8_t> first = test::SampleText(100000, 31);
  for (int level : {3, 5}) {
    SCOPED_TRACE(level);
    LzEncoderOptions options;
    options.level = level;
    LzEncoder enc(options);
    enc.beginEntry(false);
    enc.feed(first.data(), first.size());
    enc.finishEntry();
    const size_t alone = enc.takePacked().size();
    enc.beginEntry(false);
    enc.feed(first.data(), first.size());
    enc.finishEntry();
    const std::vector<uint8_t> again = enc.takePacked();
    EXPECT_EQ(again.size(), alone);
    EXPECT_TRUE(Unpack(again, int64_t(first.size())) == first);
  }
}

TEST(LzEncoder, SmallerUnpackedSizeCutsTheOutput) {
  // An entry whose header size is below what its stream produces yields exactly that prefix.
  const std::vector<uint8_t> data = test::SampleText(200000);
  LzEncoderOptions options;
  options.useFilters = false;
  const std::vector<uint8_t> packed = LzEncoder::Pack(data.data(), data.size(), options);
  for (int64_t cut : {int64_t(0), int64_t(1), int64_t(65536), int64_t(199999)}) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> out = Unpack(packed, cut);
    ASSERT_EQ(out.size(), size_t(cut));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
  }
}

}  // namespace
}  // namespace qiz
