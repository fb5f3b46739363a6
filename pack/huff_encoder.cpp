#include "pack/huff_encoder.h"

#include <algorithm>
#include <cassert>

namespace qiz {

namespace {

// Huffman code lengths, in place, for weights sorted in increasing order (at least two): on
// return a[i] is the length of the i-th weight's code. The in-place method of Moffat and
// Katajainen: one pass builds the tree over the array itself, a second turns parent links into
// depths, a third depths of internal nodes into leaf depths.
void SortedLengths(uint32_t* a, int n) {
  int root = 0, leaf = 2;
  a[0] += a[1];
  for (int next = 1; next < n - 1; next++) {
    if (leaf >= n || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = uint32_t(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = uint32_t(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  a[n - 2] = 0;
  for (int next = n - 3; next >= 0; next--) a[next] = a[a[next]] + 1;
  int avail = 1, used = 0, depth = 0;
  root = n - 2;
  int next = n - 1;
  while (avail > 0) {
    while (root >= 0 && int(a[root]) == depth) {
      used++;
      root--;
    }
    while (avail > used) {
      a[next--] = uint32_t(depth);
      avail--;
    }
    avail = 2 * used;
    depth++;
    used = 0;
  }
}

}  // namespace

void BuildCodeLengths(const uint32_t* freqs, int count, int maxLength, uint8_t* lengths) {
  assert(count > 0 && count <= MaxHuffSymbols && maxLength >= 1 && maxLength <= 15);
  std::fill(lengths, lengths + count, uint8_t(0));
  // Used symbols sorted by frequency, ties by symbol number: frequency above, symbol below.
  // A radix sort on the frequency, a byte at a time from the lowest, keeps the symbol order
  // among equal frequencies because every pass is stable and the symbols start in order. The
  // block splitter builds codes thousands of times per block; this is several times quicker
  // than a comparison sort there.
  uint64_t keys[MaxHuffSymbols], moved[MaxHuffSymbols];
  int n = 0;
  uint32_t high = 0;
  for (int i = 0; i < count; i++)
    if (freqs[i] > 0) {
      keys[n++] = uint64_t(freqs[i]) << 16 | uint32_t(i);
      high |= freqs[i];
    }
  if (n == 0) return;
  if (n == 1) {
    lengths[keys[0] & 0xFFFF] = 1;
    return;
  }
  for (int shift = 16; shift < 48 && (high >> (shift - 16)) != 0; shift += 8) {
    uint32_t start[257] = {};
    for (int i = 0; i < n; i++) start[((keys[i] >> shift) & 0xFF) + 1]++;
    for (int b = 0; b < 256; b++) start[b + 1] += start[b];
    for (int i = 0; i < n; i++) moved[start[(keys[i] >> shift) & 0xFF]++] = keys[i];
    std::copy(moved, moved + n, keys);
  }
  uint32_t a[MaxHuffSymbols];
  // Flattening the frequencies shortens the deepest codes; a few rounds always get below the
  // limit because equal weights give a balanced tree of depth log2(count) <= 9 for our alphabets.
  for (int shift = 0;; shift++) {
    for (int i = 0; i < n; i++) {
      const uint64_t f = keys[i] >> 16;
      a[i] = shift == 0 ? uint32_t(std::min<uint64_t>(f, 0xFFFFFFFFu / 2 / uint64_t(n))) : uint32_t((f >> shift) | 1);
    }
    // Flattening may reorder nothing: shifting keeps the order of the weights.
    SortedLengths(a, n);
    // Lengths come out in decreasing order of weight, i.e. a[0] is the longest.
    if (int(a[0]) <= maxLength) break;
  }
  for (int i = 0; i < n; i++) lengths[keys[i] & 0xFFFF] = uint8_t(a[i]);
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
