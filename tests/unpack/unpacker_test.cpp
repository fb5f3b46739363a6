#include "unpack/unpacker.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/lz_stream_builder.h"
#include "pack/lz_encoder.h"
#include "tests/support/memory_io.h"
#include "tests/support/sample_data.h"

namespace qiz {
namespace {

using test::DecodeStream;
using test::LzLengths;
using test::LzStreamBuilder;
using test::MemoryIo;

std::string AsText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

LzStreamBuilder Started() {
  LzStreamBuilder b;
  b.tables(LzLengths::Uniform());
  return b;
}

TEST(Unpacker, LiteralsUpToTheEndOfEntryCode) {
  LzStreamBuilder b = Started();
  b.literals("hello, world");
  b.endEntry();
  b.literals("never");  // behind the end code: not decoded
  EXPECT_EQ(AsText(DecodeStream(b.finish())), "hello, world");
}

TEST(Unpacker, OnlyVersions29And36Decode) {
  LzStreamBuilder b = Started();
  b.literals("abc");
  b.endEntry();
  std::vector<uint8_t> stream = b.finish();
  for (int version : {20, 26, 29, 36, 50}) {
    bool decodes = version == 29 || version == 36;
    EXPECT_EQ(AsText(DecodeStream(stream, INT64_MAX, version)), decodes ? "abc" : "")
        << "version " << version;
  }
}

TEST(Unpacker, MatchesRepeatOverlappingPatterns) {
  LzStreamBuilder b = Started();
  b.literals("ab");
  b.match(10, 1);  // ten copies of 'b'
  b.match(7, 4);   // "bbbb" repeated: overlapping copy with distance < length
  b.shortDistance(2);
  b.endEntry();
  EXPECT_EQ(AsText(DecodeStream(b.finish())), "ab" + std::string(10, 'b') + "bbbbbbb" + "bb");
}

// Every copy length of the chunked paths against distances at, just below and just above it
// (overlapping, adjacent, apart) and far: the result must be that of a byte-by-byte copy.
TEST(Unpacker, MatchCopiesEqualAByteLoopAtEveryLengthAndReach) {
  LzStreamBuilder b = Started();
  std::vector<uint8_t> expected;
  for (int i = 0; i < 600; i++) {
    b.literal(uint8_t(i * 37 + 11));
    expected.push_back(uint8_t(i * 37 + 11));
  }
  for (uint32_t length = 3; length <= 40; length++) {
    for (uint32_t distance : {1u, 2u, 3u, length - 1, length, length + 1, 2 * length, 500u}) {
      if (distance == 0) continue;
      b.match(length, distance);
      for (uint32_t i = 0; i < length; i++) expected.push_back(expected[expected.size() - distance]);
      b.literal(uint8_t(length ^ distance));
      expected.push_back(uint8_t(length ^ distance));
    }
  }
  b.endEntry();
  const std::vector<uint8_t> output = DecodeStream(b.finish());
  ASSERT_EQ(output.size(), expected.size());
  EXPECT_TRUE(output == expected);
}

// The decoder adds one to the coded length from distance 0x2000 and two from 0x40000; the
// builder codes `length` minus that bonus, so a wrong threshold changes the output length.
TEST(Unpacker, LongDistancesLengthenMatches) {
  struct Case {
    uint32_t distance;
    uint32_t length;
  } cases[] = {{0x1FFF, 3}, {0x2000, 4}, {0x3FFFF, 4}, {0x40000, 5}, {0x12345, 200}, {300, 258}, {0x50000, 260}};
  for (const Case& c : cases) {
    LzStreamBuilder b = Started();
    std::vector<uint8_t> expected;
    std::mt19937 rng(c.distance);
    for (uint32_t i = 0; i < c.distance; i++) {
      uint8_t v = uint8_t(rng());
      b.literal(v);
      expected.push_back(v);
    }
    b.match(c.length, c.distance);
    for (uint32_t i = 0; i < c.length; i++) expected.push_back(expected[expected.size() - c.distance]);
    b.literal('!');
    expected.push_back('!');
    b.endEntry();
    EXPECT_EQ(DecodeStream(b.finish()), expected) << "distance " << c.distance;
  }
}

TEST(Unpacker, RepeatAndOldDistanceCodes) {
  LzStreamBuilder b = Started();
  b.repeatLast();  // no match yet: nothing
  b.literals("0123456789");
  b.match(3, 10);       // "012", history 10
  b.shortDistance(5);   // "67"?? computed below; history 5,10
  b.repeatLast();       // again length 2 at distance 5
  b.oldDistance(1, 4);  // distance 10 to the front: history 10,5
  b.oldDistance(1, 2);  // distance 5 to the front
  b.endEntry();
  std::string s = "0123456789";
  auto copy = [&s](size_t length, size_t distance) {
    for (size_t i = 0; i < length; i++) s.push_back(s[s.size() - distance]);
  };
  copy(3, 10);
  copy(2, 5);
  copy(2, 5);
  copy(4, 10);
  copy(2, 5);
  EXPECT_EQ(AsText(DecodeStream(b.finish())), s);
}

TEST(Unpacker, LowDistanceRepeatReusesLowBitsFifteenTimes) {
  LzStreamBuilder b = Started();
  std::string s;
  for (int i = 0; i < 400; i++) s.push_back(char('a' + (i * 7) % 26));
  b.literals(s.c_str());
  auto copy = [&s](size_t length, size_t distance) {
    for (size_t i = 0; i < length; i++) s.push_back(s[s.size() - distance]);
  };
  b.match(5, 0x135);  // slot > 9: low bits 4 coded directly, remembered
  copy(5, 0x135);
  // The repeat symbol makes this and the next 15 long distances take low bits 4 without a code;
  // the builder writes no low code for those, so a decoder that reads one goes out of step.
  b.matchLowRepeat(6, 0x125);
  copy(6, 0x125);
  for (int i = 0; i < 15; i++) {
    uint32_t distance = 0x105 + 0x10 * uint32_t(i % 3);
    b.mainSymbol(271 + 3);  // length 3 + 3 = 6
    // Distance slot and high bits only.
    uint32_t d = distance - 1;
    uint32_t slot = d >= 0x100 ? 16 : 0;  // 0x100..0x17F lie in slot 16 (base 0x100, 7 bits)
    ASSERT_EQ(slot, 16u);
    b.distSymbol(slot);
    b.bits().put((d - 0x100) >> 4, 3);
    copy(6, distance);
  }
  b.match(4, 0x107);  // the 16th long distance reads a low code again (low bits 6)
  copy(4, 0x107);
  b.endEntry();
  EXPECT_EQ(AsText(DecodeStream(b.finish())), s);
}

// New tables end a pending low-distance repeat: the next long distance reads its low code
// again. A decoder that kept the repeat count across the table change would take the low
// bits from the previous match instead and go out of step.
TEST(Unpacker, NewTablesEndTheLowDistanceRepeat) {
  LzStreamBuilder b = Started();
  std::string s;
  for (int i = 0; i < 400; i++) s.push_back(char('a' + (i * 11) % 26));
  b.literals(s.c_str());
  auto copy = [&s](size_t length, size_t distance) {
    for (size_t i = 0; i < length; i++) s.push_back(s[s.size() - distance]);
  };
  b.match(5, 0x135);
  copy(5, 0x135);
  b.matchLowRepeat(6, 0x125);  // the next 15 long distances would reuse low bits 4
  copy(6, 0x125);
  b.newTablesFollow();
  b.tables(LzLengths::Uniform());
  b.match(7, 0x10B);  // coded with its own low code (11)
  copy(7, 0x10B);
  b.literals("end");
  s += "end";
  b.endEntry();
  EXPECT_EQ(AsText(DecodeStream(b.finish())), s);
}

TEST(Unpacker, KeepBitCodesLengthsAsDifferences) {
  // Two blocks: the second table is coded relative to the first. If the decoder ignored the
  // keep bit, the second block's lengths would be the raw differences and decode garbage.
  LzLengths first = LzLengths::Uniform();
  LzLengths second = first;
  for (int i = 0; i < 299; i++) second.v[i] = 0;
  second.v['x'] = 1;
  second.v['y'] = 2;
  second.v[256] = 2;
  LzStreamBuilder b;
  b.tables(first);
  b.literals("ab");
  b.newTablesFollow();
  b.tables(second, true);
  b.literals("xyxx");
  b.endEntry();
  EXPECT_EQ(AsText(DecodeStream(b.finish())), "abxyxx");
}

// Bit-length code specials: 15 followed by 0 is the length 15, not a run; 15 followed by z > 0
// is z + 2 zero lengths, cut at 20 entries.
TEST(Unpacker, BitLengthCodeEscapeAndCutRun) {
  test::BitWriter w;
  w.put(0, 2);
  w.put(1, 4);   // symbol 0: length 1, code 0
  w.put(15, 4);  // symbol 1: length 15 (escape with count 0), code 111000000000000
  w.put(0, 4);
  w.put(2, 4);   // symbol 2: length 2, code 10
  w.put(3, 4);   // symbol 3: length 3, code 110
  w.put(15, 4);  // 17 zeros from symbol 4: cut at symbol 19
  w.put(15, 4);
  auto zero = [&w] { w.put(0, 1); };
  auto one = [&w] { w.put(0x7000, 15); };
  for (int i = 0; i < 'q'; i++) zero();
  one();  // 'q': length 1
  for (int i = 'q' + 1; i < 256; i++) zero();
  one();  // end of block: length 1
  for (int i = 257; i < 404; i++) zero();
  w.put(0, 1);  // 'q'
  w.put(0, 1);  // 'q'
  w.put(1, 1);  // 256
  w.put(0, 2);  // end of entry
  std::vector<uint8_t> stream = w.bytes;
  stream.resize(stream.size() + 8);
  EXPECT_EQ(AsText(DecodeStream(stream)), "qq");
}

// Runs of the 404 lengths: 16/17 repeat the previous length, 18/19 write zeros; a run past the
// last length stops there; a repeat at the first position has nothing to repeat.
TEST(Unpacker, LengthRunsStopAtTheLastLength) {
  auto header = [](test::BitWriter& w) {
    w.put(0, 2);
    for (int i = 0; i < 20; i++) w.put(5, 4);  // symbol s coded as s in 5 bits
  };
  test::BitWriter w;
  header(w);
  w.put(19, 5); w.put(97 - 11, 7);    // 0..96 zero
  w.put(3, 5);                        // 'a' length 3
  w.put(16, 5); w.put(0, 3);          // 'b'..'d' repeat 3
  w.put(19, 5); w.put(138 - 11, 7);   // 101..238 zero
  w.put(19, 5); w.put(17 - 11, 7);    // 239..255 zero
  w.put(3, 5);                        // 256 length 3
  w.put(19, 5); w.put(138 - 11, 7);   // 257..394 zero
  w.put(19, 5); w.put(138 - 11, 7);   // 395..403 zero, the rest is cut
  for (uint32_t code : {3u, 2u, 1u, 0u}) w.put(code, 3);  // "dcba"
  w.put(4, 3);
  w.put(0, 2);
  std::vector<uint8_t> stream = w.bytes;
  stream.resize(stream.size() + 8);
  EXPECT_EQ(AsText(DecodeStream(stream)), "dcba");

  test::BitWriter bad;
  header(bad);
  bad.put(16, 5);
  bad.put(0, 3);
  for (int i = 0; i < 60; i++) bad.put(0, 8);
  EXPECT_TRUE(DecodeStream(bad.bytes).empty());
}

TEST(Unpacker, CopiesAcrossTheWindowEnd) {
  // Fill the window up to 3 bytes before its end with long runs, then copy a match whose
  // source and destination both wrap. The expected output is computed from the same moves.
  LzStreamBuilder b = Started();
  std::vector<uint8_t> expected;
  auto copy = [&expected](size_t length, size_t distance) {
    for (size_t i = 0; i < length; i++) expected.push_back(expected[expected.size() - distance]);
  };
  for (int i = 0; i < 200; i++) {
    b.literal(uint8_t(i));
    expected.push_back(uint8_t(i));
  }
  while (expected.size() + 258 <= WindowSize - 3) {
    b.match(258, 200);
    copy(258, 200);
  }
  while (expected.size() < WindowSize - 3) {
    b.literal(uint8_t(expected.size()));
    expected.push_back(uint8_t(expected.size()));
  }
  b.match(50, 7);      // crosses the end: 3 bytes before it, 47 from position 0 on
  copy(50, 7);
  b.match(30, 40);     // the source lies across the end, the destination after it
  copy(30, 40);
  b.match(258, 0x3FFF00);  // distance near the window size: the source lies ahead
  copy(258, 0x3FFF00);
  // Sources before the window end, destinations after its start, apart: long and short.
  b.match(40, expected.size() - (WindowSize - 3) + 1000);
  copy(40, expected.size() - (WindowSize - 3) + 1000);
  b.match(5, expected.size() - (WindowSize - 3) + 2000);
  copy(5, expected.size() - (WindowSize - 3) + 2000);
  b.endEntry();
  std::vector<uint8_t> stream = b.finish();
  EXPECT_EQ(DecodeStream(stream), expected);

  // The same through small reads: the input refill must not change the result.
  MemoryIo io(stream);
  io.chunk = 48;
  Unpacker unpacker(io);
  ASSERT_TRUE(unpacker.init());
  unpacker.destSize = INT64_MAX;
  unpacker.unpack(29, false);
  EXPECT_TRUE(io.output == expected);
}

// A match that ends exactly on the first byte not yet written out fills the window: the
// decoder must flush before it rather than take the full window for an empty one and lose it.
TEST(Unpacker, MatchFillingTheWindowExactlyIsWrittenOut) {
  LzStreamBuilder b = Started();
  std::vector<uint8_t> expected;
  auto copy = [&expected](size_t length, size_t distance) {
    for (size_t i = 0; i < length; i++) expected.push_back(expected[expected.size() - distance]);
  };
  for (int i = 0; i < 200; i++) {
    b.literal(uint8_t(i * 7));
    expected.push_back(uint8_t(i * 7));
  }
  while (expected.size() + 258 <= WindowSize - 260) {
    b.match(258, 200);
    copy(258, 200);
  }
  while (expected.size() < WindowSize - 260) {
    b.literal(uint8_t(expected.size()));
    expected.push_back(uint8_t(expected.size()));
  }
  b.match(260, 0x50000);  // the longest LZ match, ending on the window's first byte
  copy(260, 0x50000);
  b.literals("after");
  for (char c : std::string("after")) expected.push_back(uint8_t(c));
  b.endEntry();
  const std::vector<uint8_t> output = DecodeStream(b.finish());
  ASSERT_EQ(output.size(), expected.size());
  EXPECT_TRUE(output == expected);
}

TEST(Unpacker, OutputIsCutAtDestSize) {
  LzStreamBuilder b = Started();
  b.literals("0123456789");
  for (int i = 0; i < 100000; i++) b.match(258, 10);  // about 26 MB: several window flushes
  b.endEntry();
  std::vector<uint8_t> stream = b.finish();
  for (int64_t destSize : {int64_t(0), int64_t(5), int64_t(WindowSize + 17)}) {
    MemoryIo io(stream);
    Unpacker unpacker(io);
    ASSERT_TRUE(unpacker.init());
    unpacker.destSize = destSize;
    unpacker.unpack(29, false);
    ASSERT_EQ(int64_t(io.output.size()), destSize);
    for (size_t i = 0; i < io.output.size(); i++) ASSERT_EQ(io.output[i], '0' + i % 10);
    // Output leaves the window when it is nearly full, and decoding stops at the first flush
    // that passes the size instead of running through the whole stream.
    EXPECT_LT(io.position, stream.size() / 2) << destSize;
  }
}

TEST(Unpacker, SolidEntriesShareWindowTablesAndHistory) {
  MemoryIo io;
  Unpacker unpacker(io);
  ASSERT_TRUE(unpacker.init());

  LzStreamBuilder first = Started();
  first.literals("solid-text ");
  first.endEntry(false);  // the next entry goes on with these tables
  io.next(first.finish());
  unpacker.destSize = 11;
  unpacker.unpack(29, false);

  // No table header: the entry starts with symbols at once; the match reaches into the first
  // entry and the repeat code reuses its distance.
  LzStreamBuilder second = Started();
  test::BitWriter& w = second.bits();
  w.bytes.clear();
  w.alignToByte();
  second.match(5, 11);
  second.repeatLast();
  second.endEntry(true);
  io.next(second.finish());
  unpacker.destSize = 10;
  unpacker.unpack(29, true);

  // The next entry must read tables again.
  LzStreamBuilder third = Started();
  third.literals("!");
  third.endEntry();
  io.next(third.finish());
  unpacker.destSize = 1;
  unpacker.unpack(29, true);
  EXPECT_EQ(AsText(io.output), "solid-text solid-text!");
}

TEST(Unpacker, NonSolidEntryForgetsThePreviousOne) {
  MemoryIo io;
  Unpacker unpacker(io);
  ASSERT_TRUE(unpacker.init());
  LzStreamBuilder first = Started();
  first.literals("abc");
  first.match(3, 3);
  first.endEntry(false);
  io.next(first.finish());
  unpacker.destSize = 6;
  unpacker.unpack(29, false);
  // Starts with the repeat code: after a reset there is no previous match to repeat.
  LzStreamBuilder second = Started();
  second.repeatLast();
  second.literals("x");
  second.endEntry();
  io.next(second.finish());
  unpacker.destSize = 1;
  unpacker.unpack(29, false);
  EXPECT_EQ(AsText(io.output), "abcabcx");
}

TEST(Unpacker, ReadFailureEndsTheEntryWithWhatWasDecoded) {
  LzStreamBuilder b = Started();
  for (int i = 0; i < 100000; i++) b.literal(uint8_t('a' + i % 26));
  b.endEntry();
  MemoryIo io(b.finish());
  io.failAt = 0x8000;  // the second refill fails
  Unpacker unpacker(io);
  ASSERT_TRUE(unpacker.init());
  unpacker.destSize = 100000;
  unpacker.unpack(29, false);
  ASSERT_GT(io.output.size(), 0u);
  ASSERT_LT(io.output.size(), 100000u);
  for (size_t i = 0; i < io.output.size(); i++) ASSERT_EQ(io.output[i], 'a' + i % 26);
}

// Damaged streams: flipped bits, truncation and random bytes must end decoding without
// reading or writing outside any buffer (the sanitizer build checks that) and without
// writing more than the entry's size.
TEST(Unpacker, DamagedStreamsEndCleanly) {
  // Hand-built streams with short distances, and compressor streams with real tables, long
  // distances and x86 filter records.
  LzStreamBuilder b = Started();
  std::mt19937 rng(99);
  for (int i = 0; i < 3000; i++) {
    if (i % 5 == 0 && i > 10)
      b.match(3 + rng() % 200, 1 + rng() % 10);
    else
      b.literal(uint8_t(rng()));
  }
  b.endEntry();
  const std::vector<uint8_t> x86 = test::SampleX86(60000);
  const std::vector<uint8_t> text = test::SampleText(60000);
  const std::vector<uint8_t> sources[] = {
      b.finish(), LzEncoder::Pack(x86.data(), x86.size()), LzEncoder::Pack(text.data(), text.size())};
  MemoryIo io;
  Unpacker unpacker(io);
  ASSERT_TRUE(unpacker.init());
  for (const std::vector<uint8_t>& good : sources) {
    for (int round = 0; round < 120; round++) {
      std::vector<uint8_t> damaged = good;
      switch (round % 3) {
        case 0:
          for (int k = 0; k < 3; k++) damaged[rng() % damaged.size()] ^= uint8_t(1 << (rng() % 8));
          break;
        case 1:
          damaged.resize(rng() % damaged.size());
          break;
        default:
          for (size_t k = rng() % damaged.size(); k < damaged.size(); k++) damaged[k] = uint8_t(rng());
          break;
      }
      io.next(damaged);
      io.output.clear();
      io.chunk = 1 + rng() % 64;
      unpacker.destSize = 70000;
      unpacker.unpack(29, false);
      ASSERT_LE(io.output.size(), 70000u) << round;
    }
  }
}

}  // namespace
}  // namespace qiz
