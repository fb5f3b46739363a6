#include "pack/huff_encoder.h"

#include <algorithm>
#include <cassert>

namespace qiz {

namespace {

// Huffman code lengths for the used symbols (freq > 0) by the two-queue method over symbols
// sorted by frequency. Returns the longest length produced.
int UnlimitedLengths(const std::vector<std::pair<uint32_t, int>>& sorted, uint8_t* lengths) {
  const size_t n = sorted.size();
  // Nodes 0..n-1 are leaves, n..2n-2 internal; parent links give the depths.
  std::vector<uint64_t> weight(2 * n);
  std::vector<int> parent(2 * n, -1);
  for (size_t i = 0; i < n; i++) weight[i] = sorted[i].first;
  size_t leaf = 0, inner = n, next = n;
  auto pick = [&]() {
    if (leaf < n && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  while (next < 2 * n - 1) {
    size_t a = pick(), b = pick();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = int(next);
    next++;
  }
  std::vector<int> depth(2 * n, 0);
  int longest = 0;
  for (size_t i = 2 * n - 2; i-- > 0;) depth[i] = depth[size_t(parent[i])] + 1;
  for (size_t i = 0; i < n; i++) {
    lengths[sorted[i].second] = uint8_t(std::min(depth[i], 255));
    longest = std::max(longest, depth[i]);
  }
  return longest;
}

}  // namespace

void BuildCodeLengths(const uint32_t* freqs, int count, int maxLength, uint8_t* lengths) {
  assert(count > 0 && maxLength >= 1 && maxLength <= 15);
  std::fill(lengths, lengths + count, uint8_t(0));
  std::vector<std::pair<uint32_t, int>> used;
  for (int i = 0; i < count; i++)
    if (freqs[i] > 0) used.push_back({freqs[i], i});
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0].second] = 1;
    return;
  }
  std::sort(used.begin(), used.end());
  // Flattening the frequencies shortens the deepest codes; a few rounds always get below the
  // limit because equal weights give a balanced tree of depth log2(count) <= 9 for our alphabets.
  for (;;) {
    if (UnlimitedLengths(used, lengths) <= maxLength) return;
    for (auto& u : used) u.first = (u.first >> 1) | 1;
    std::stable_sort(used.begin(), used.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
}

void BuildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  uint32_t lengthCount[16] = {};
  for (int i = 0; i < count; i++) lengthCount[lengths[i] & 15]++;
  lengthCount[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int k = 1; k < 16; k++) {
    code = (code + lengthCount[k - 1]) << 1;
    next[k] = code;
  }
  for (int i = 0; i < count; i++) {
    int l = lengths[i] & 15;
    codes[i] = l ? uint16_t(next[l]++) : 0;
  }
}

}  // namespace qiz
