// The match finders against a brute-force search of the same buffer.
#include "pack/match_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace qiz {
namespace {

// Text-like bytes from a small alphabet with copied stretches, so that matches of every
// length and many equal prefixes occur.
std::vector<uint8_t> Repetitive(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> d;
  while (d.size() < size) {
    if (d.size() > 300 && rng() % 3 == 0) {
      const size_t from = rng() % (d.size() - 300), len = 3 + rng() % 290;
      for (size_t i = 0; i < len; i++) d.push_back(d[from + i]);
    } else {
      d.push_back(uint8_t('a' + rng() % 4));
    }
  }
  d.resize(size);
  return d;
}

uint32_t Common(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

// Searches `pos` and compares the answer with a brute-force search: for each length, the
// nearest distance that reaches it; and the nearest earlier copy of the two bytes within 256.
void ExpectLikeBruteForce(TreeMatchFinder& finder, const std::vector<uint8_t>& d, uint32_t pos,
                          uint32_t avail, uint32_t maxDistance) {
  MatchCandidate found[MaxMatchLength];
  const uint32_t count = finder.findAndInsert(d.data(), pos, avail, maxDistance, found);
  const uint32_t limit = std::min(avail, MaxMatchLength);
  std::vector<MatchCandidate> expect;
  uint32_t best = 2;
  for (uint32_t dist = 1; dist <= maxDistance; dist++) {
    const uint32_t len = Common(d.data() + pos - dist, d.data() + pos, limit);
    if (len > best) {
      best = len;
      expect.push_back({len, dist});
    }
  }
  ASSERT_EQ(count, expect.size()) << "at " << pos;
  for (uint32_t k = 0; k < count; k++) {
    EXPECT_EQ(found[k].length, expect[k].length) << "at " << pos;
    EXPECT_EQ(found[k].distance, expect[k].distance) << "at " << pos;
  }
  uint32_t nearest = 0;
  for (uint32_t dist = 1; dist <= std::min(maxDistance, 256u) && !nearest; dist++)
    if (d[pos - dist] == d[pos] && d[pos - dist + 1] == d[pos + 1]) nearest = dist;
  EXPECT_EQ(finder.shortDistance(), nearest) << "at " << pos;
}

TEST(TreeMatchFinder, ReportsTheNearestMatchOfEachLengthUpToTheLongest) {
  const std::vector<uint8_t> d = Repetitive(20000, 5);
  // Deep enough that the tree sees every candidate; the distance limit still applies.
  TreeMatchFinder finder(1 << 20, MaxMatchLength);
  for (uint32_t pos = 0; pos + 8 < d.size(); pos++)
    ExpectLikeBruteForce(finder, d, pos, std::min<uint32_t>(uint32_t(d.size()) - pos, 300), std::min(pos, 5000u));
}

TEST(TreeMatchFinder, TreesSurviveTheBufferSliding) {
  // Positions just below one window are inserted, the buffer moves down by an amount that is
  // not a multiple of the window, and the search continues at the shifted positions.
  std::vector<uint8_t> d = Repetitive(MatchWindow + 8192, 6);
  TreeMatchFinder finder(1 << 20, MaxMatchLength);
  const uint32_t first = MatchWindow - 6000, shift = 3001;
  for (uint32_t pos = first; pos < MatchWindow; pos++) finder.insert(d.data(), pos, 300, pos - first);
  finder.slide(shift);
  d.erase(d.begin(), d.begin() + shift);
  for (uint32_t pos = MatchWindow - shift; pos + 300 < d.size(); pos++)
    ExpectLikeBruteForce(finder, d, pos, 300, pos - (first - shift));
}

}  // namespace
}  // namespace qiz
