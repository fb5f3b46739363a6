#include "pack/match_finder.h"

#include <algorithm>
#include <cstring>

namespace qiz {

MatchFinder::MatchFinder(const MatchFinderParams& params) : params_(params) { reset(); }

void MatchFinder::reset() {
  head_.assign(size_t(1) << HashBits, 0);
  head2_.assign(0x10000, 0);
  chain_.assign(MatchWindow, 0);
}

uint32_t MatchFinder::findAndInsert(const uint8_t* buf, uint32_t pos, uint32_t avail,
                                    uint32_t maxDistance, uint32_t& distance,
                                    uint32_t& shortDistance) {
  uint32_t best = 0;
  distance = 0;
  shortDistance = 0;
  if (avail < 2) return 0;
  const uint32_t h2 = hash2(buf + pos);
  const uint32_t p2 = head2_[h2];
  if (p2 != 0 && p2 - 1 < pos && pos - (p2 - 1) <= std::min<uint32_t>(256, maxDistance)) shortDistance = pos - (p2 - 1);
  if (avail < 3) return 0;
  const uint32_t h = hash3(buf + pos);
  uint32_t cand = head_[h];
  chain_[pos & (MatchWindow - 1)] = cand;
  head_[h] = pos + 1;
  head2_[h2] = pos + 1;

  const uint8_t* cur = buf + pos;
  const uint32_t limit = std::min(avail, MaxMatchLength);
  const uint32_t nice = std::min(params_.niceLength, limit);
  int depth = params_.chainDepth;
  while (cand != 0 && depth-- > 0) {
    const uint32_t p = cand - 1;
    if (p >= pos) break;
    const uint32_t dist = pos - p;
    if (dist > maxDistance) break;
    const uint8_t* m = buf + p;
    // Only a candidate that can beat the best so far is worth comparing in full.
    if (m[best] == cur[best] && m[0] == cur[0] && m[1] == cur[1]) {
      uint32_t len = 2;
      while (len < limit && m[len] == cur[len]) len++;
      if (len > best) {
        best = len;
        distance = dist;
        if (len >= nice) break;
      }
    }
    const uint32_t next = chain_[p & (MatchWindow - 1)];
    if (next == 0 || next - 1 >= p) break;  // chains only lead backwards
    cand = next;
  }
  return best >= 3 ? best : 0;
}

void MatchFinder::slide(uint32_t shift) {
  auto move = [shift](uint32_t& v) { v = v > shift ? v - shift : 0; };
  for (auto& v : head_) move(v);
  for (auto& v : head2_) move(v);
  // The chain array is indexed by position modulo the window; entries keep their slot, only
  // the positions they name shift.
  std::vector<uint32_t> moved(chain_.size(), 0);
  for (uint32_t i = 0; i < chain_.size(); i++) {
    uint32_t v = chain_[i];
    // Slot i belongs to some position q with q % window == i; after the shift it sits at
    // (i - shift) % window.
    move(v);
    moved[(i - shift) & (MatchWindow - 1)] = v;
  }
  chain_.swap(moved);
}

TreeMatchFinder::TreeMatchFinder(int depth, uint32_t niceLength) : depth_(depth), niceLength_(niceLength) {
  reset();
}

void TreeMatchFinder::reset() {
  head_.assign(size_t(1) << HashBits, 0);
  head2_.assign(0x10000, 0);
  son_.assign(size_t(2) * MatchWindow, 0);
}

uint32_t TreeMatchFinder::findAndInsert(const uint8_t* buf, uint32_t pos, uint32_t avail,
                                        uint32_t maxDistance, MatchCandidate* out) {
  return walk(buf, pos, avail, maxDistance, out);
}

uint32_t TreeMatchFinder::walk(const uint8_t* buf, uint32_t pos, uint32_t avail,
                               uint32_t maxDistance, MatchCandidate* out) {
  const uint32_t slot = pos & (MatchWindow - 1);
  uint32_t* smaller = &son_[2 * size_t(slot)];  // where the next smaller candidate hangs
  uint32_t* greater = smaller + 1;
  lastShort_ = 0;
  if (avail >= 2) {
    const uint32_t h2 = uint32_t(buf[pos]) << 8 | buf[pos + 1];
    const uint32_t p2 = head2_[h2];
    if (p2 != 0 && p2 - 1 < pos && pos - (p2 - 1) <= std::min<uint32_t>(256, maxDistance)) lastShort_ = pos - (p2 - 1);
    head2_[h2] = pos + 1;
  }
  if (avail < 3) {
    *smaller = *greater = 0;
    return 0;
  }
  // The slot of a position exactly one window back is the one being reused: never reach it.
  maxDistance = std::min(maxDistance, MatchWindow - 1);
  const uint32_t h = hash3(buf + pos);
  uint32_t cand = head_[h];
  head_[h] = pos + 1;
  const uint8_t* cur = buf + pos;
  // The tree orders strings by their first `limit` bytes only; a match that long is extended
  // by a plain comparison afterwards.
  const uint32_t limit = std::min({avail, MaxMatchLength, niceLength_});
  // The strings on the smaller side share lenSmaller bytes with cur, the greater side
  // lenGreater: a candidate below both shares at least the smaller of the two.
  uint32_t lenSmaller = 0, lenGreater = 0, best = 2, count = 0;
  int depth = depth_;
  for (;;) {
    if (cand == 0 || cand - 1 >= pos || pos - (cand - 1) > maxDistance || depth-- <= 0) {
      *smaller = *greater = 0;
      break;
    }
    const uint32_t p = cand - 1;
    uint32_t* pair = &son_[2 * size_t(p & (MatchWindow - 1))];
    const uint8_t* m = buf + p;
    uint32_t len = std::min(lenSmaller, lenGreater);
    while (len < limit && m[len] == cur[len]) len++;
    if (len > best) {
      best = len;
      if (out) out[count++] = {len, pos - p};
      if (len >= limit) {
        // cur replaces the candidate in the tree: it takes over the candidate's children.
        *smaller = pair[0];
        *greater = pair[1];
        break;
      }
    }
    if (len < limit && m[len] < cur[len]) {
      *smaller = cand;
      smaller = pair + 1;
      cand = *smaller;
      lenSmaller = len;
    } else {
      *greater = cand;
      greater = pair;
      cand = *greater;
      lenGreater = len;
    }
  }
  if (out && count > 0 && best == limit) {
    MatchCandidate& last = out[count - 1];
    const uint32_t most = std::min(avail, MaxMatchLength);
    const uint8_t* m = cur - last.distance;
    while (last.length < most && m[last.length] == cur[last.length]) last.length++;
  }
  return count;
}

void TreeMatchFinder::slide(uint32_t shift) {
  auto move = [shift](uint32_t v) { return v > shift ? v - shift : 0; };
  for (auto& v : head_) v = move(v);
  for (auto& v : head2_) v = move(v);
  std::vector<uint32_t> moved(son_.size(), 0);
  for (uint32_t i = 0; i < MatchWindow; i++) {
    const uint32_t to = (i - shift) & (MatchWindow - 1);
    moved[2 * size_t(to)] = move(son_[2 * size_t(i)]);
    moved[2 * size_t(to) + 1] = move(son_[2 * size_t(i) + 1]);
  }
  son_.swap(moved);
}

}  // namespace qiz
