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

}  // namespace qiz
