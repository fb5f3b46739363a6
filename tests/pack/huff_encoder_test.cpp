/*
 * Checks the Huffman coder from both ends. BuildCodeLengths must give every counted symbol a
 * length within the limit, with lengths that fill the code space exactly, and those lengths must
 * be optimal wherever the limit does not bind. HuffCode writes its codes through BitWriter, and
 * HuffTable, built from the lengths alone, must decode them back through BitReader. BitWriter is
 * also checked to pack bits high bit first.
 */
#include "pack/huff_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <queue>
#include <random>

#include "unpack/bit_reader.h"
#include "unpack/huff_table.h"

namespace qiz {
namespace {

TEST(BuildCodeLengths, CompleteCodesWithinTheLimit) {
  struct Case {
    const char* name;
    std::vector<uint32_t> freqs;
    int limit;
    bool optimal;  // the limit does not bind, so the code must be an optimal one
  };
  std::vector<uint32_t> fib(40);
  fib[0] = fib[1] = 1;
  for (size_t i = 2; i < fib.size(); i++) fib[i] = fib[i - 1] + fib[i - 2];  // depth 39 unlimited
  std::vector<uint32_t> skewed(299, 0);
  // Only every third symbol is counted, leaving gaps of two unused symbols; symbol 3, for example,
  // gets 1 + 27 = 28.
  for (size_t i = 0; i < skewed.size(); i += 3) skewed[i] = 1 + uint32_t(i * i * i % 100000);
  std::mt19937 rng(5);
  std::vector<uint32_t> uneven(299);
  // About two thirds of the counts fall in 20..59 and the rest in 20..2019, so a few symbols stand
  // out.
  for (auto& f : uneven) f = rng() % 3 ? 20 + rng() % 40 : 20 + rng() % 2000;
  // Counts that differ in every one of their four bytes, so that sorting them by count takes
  // each byte into account.
  std::vector<uint32_t> wide(20);
  // Each count lies in [2^24, 2^26).
  for (auto& f : wide) f = (1u << 24) + rng() % (3u << 24);
  const Case cases[] = {
      {"two symbols", {0, 5, 0, 9}, 15, true},
      {"fibonacci", fib, 15, false},
      {"fibonacci, short limit", fib, 7, false},
      {"all equal", std::vector<uint32_t>(299, 4), 15, true},
      {"skewed with gaps", skewed, 15, false},
      {"uneven", uneven, 15, true},
      {"counts over four bytes", wide, 15, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> lengths(c.freqs.size());
    BuildCodeLengths(c.freqs.data(), int(c.freqs.size()), c.limit, lengths.data());
    double kraft = 0;
    for (size_t i = 0; i < lengths.size(); i++) {
      EXPECT_EQ(lengths[i] == 0, c.freqs[i] == 0) << i;
      EXPECT_LE(lengths[i], c.limit);
      if (lengths[i]) kraft += std::ldexp(1.0, -lengths[i]);
    }
    // A Kraft sum of exactly 1 means the prefix code leaves no unused code space.
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    // For "two symbols", counts 5 and 9 both get length 1, so the cost is 14, and the single
    // Huffman merge also adds 5 + 9 = 14.
    if (!c.optimal) continue;
    // Where the limit does not bind, the code is optimal: its cost equals the sum of the
    // merged weights of a Huffman tree.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> queue;
    uint64_t cost = 0, optimal = 0;
    for (size_t i = 0; i < lengths.size(); i++) {
      cost += uint64_t(c.freqs[i]) * lengths[i];
      if (c.freqs[i]) queue.push(c.freqs[i]);
    }
    while (queue.size() > 1) {
      const uint64_t a = queue.top();
      queue.pop();
      const uint64_t b = queue.top();
      queue.pop();
      optimal += a + b;
      queue.push(a + b);
    }
    EXPECT_EQ(cost, optimal);
  }
}

TEST(BuildCodeLengths, MoreFrequentSymbolsNeverGetLongerCodes) {
  std::mt19937 rng(3);
  std::vector<uint32_t> freqs(60);
  for (auto& f : freqs) f = rng() % 1000;
  std::vector<uint8_t> lengths(freqs.size());
  BuildCodeLengths(freqs.data(), int(freqs.size()), 15, lengths.data());
  for (size_t i = 0; i < freqs.size(); i++)
    for (size_t j = 0; j < freqs.size(); j++)
      if (freqs[i] > freqs[j] && freqs[j] > 0) {
        // Pairs with equal counts are not compared, and neither are unused symbols, whose length
        // is 0.
        EXPECT_LE(lengths[i], lengths[j]);
      }
}

TEST(HuffCode, DecoderTablesReadWhatTheCodesWrite) {
  // Includes a lone symbol (length 1, the decoder's incomplete-code case) and deep codes.
  struct Case {
    const char* name;
    std::vector<uint32_t> freqs;
  };
  std::vector<uint32_t> deep(299, 0);  // Fibonacci weights spread over the alphabet
  // Symbols 0, 9, 18, ... 261 get the Fibonacci values 1, 1, 2, 3, 5, ..., which force long codes.
  for (uint32_t i = 0, a = 1, b = 1; i < 30; i++, b += a, a = b - a) deep[i * 9] = a;
  std::vector<uint32_t> one(20, 0);
  one[13] = 100;
  std::vector<uint32_t> random(299);
  std::mt19937 rng(4);
  for (auto& f : random) f = rng() % 7 ? rng() % 5000 : 0;
  const Case cases[] = {{"deep", deep}, {"one symbol", one}, {"random", random}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HuffCode code;
    code.build(c.freqs.data(), int(c.freqs.size()));
    std::vector<int> symbols;
    for (int i = 0; i < int(c.freqs.size()); i++)
      for (uint32_t k = 0; k < std::min<uint32_t>(c.freqs[size_t(i)], 3); k++) symbols.push_back(i);
    std::shuffle(symbols.begin(), symbols.end(), rng);
    BitWriter out;
    for (int s : symbols) code.put(out, s);
    out.alignToByte();
    // The bytes are copied straight into the reader's fixed buffer below, so they and four more
    // bytes must fit in BitReaderSize.
    ASSERT_LT(out.bytes().size() + 4, size_t(BitReaderSize));

    HuffTable table;
    // The table sees only the lengths, so the codes HuffCode writes must follow from those lengths
    // alone.
    table.build(code.lengths.data(), uint32_t(code.lengths.size()));
    BitReader in;
    std::memcpy(in.buffer, out.bytes().data(), out.bytes().size());
    for (size_t i = 0; i < symbols.size(); i++) ASSERT_EQ(int(table.decode(in)), symbols[i]) << i;
  }
}

TEST(BitWriter, WritesMostSignificantBitFirst) {
  BitWriter w;
  w.putBits(1, 1);
  w.putBits(0, 2);
  w.putBits(0x1F, 5);
  w.putBits(0xABCDE, 20);
  w.putBits(0xFFFFFFFFu, 32);
  EXPECT_EQ(w.bitCount(), 60u);
  w.alignToByte();
  // 1, 00 and 11111 give 0x9F. The 20 bits of 0xABCDE give AB, CD and the high half of EF. The 32
  // ones fill the rest of EF, then FF FF FF, then the high half of F0. The 4 padding bits are
  // zeros, so 60 bits end up as 8 bytes.
  const std::vector<uint8_t> want = {0x9F, 0xAB, 0xCD, 0xEF, 0xFF, 0xFF, 0xFF, 0xF0};
  EXPECT_EQ(w.bytes(), want);
}

}  // namespace
}  // namespace qiz
