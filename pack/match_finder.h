// Hash-chain match finder over the compressor's history buffer. Positions are indices into
// the caller's buffer; the chains reach back at most MatchWindow bytes, the decoder's window.
#pragma once
#include <cstdint>
#include <vector>

namespace qiz {

constexpr uint32_t MatchWindow = 0x400000;
constexpr uint32_t MinMatchLength = 2;
constexpr uint32_t MaxMatchLength = 257;

struct MatchFinderParams {
  int chainDepth = 32;        // candidates tried per position
  uint32_t niceLength = 128;  // a match this long ends the search
};

class MatchFinder {
 public:
  explicit MatchFinder(const MatchFinderParams& params);

  void reset();

  // Records position `pos` (which needs 3 readable bytes) so that later searches find it.
  void insert(const uint8_t* buf, uint32_t pos) {
    uint32_t h = hash3(buf + pos);
    chain_[pos & (MatchWindow - 1)] = head_[h];
    head_[h] = pos + 1;
    head2_[hash2(buf + pos)] = pos + 1;
  }

  // Longest match for `pos` among earlier positions, at most `avail` bytes long and at most
  // `maxDistance` back. Returns its length (0 when none of 3 or more was found) and sets
  // `distance`; `shortDistance` gets the distance of the nearest earlier occurrence of the two
  // bytes at pos when it is at most 256 back, else 0. Inserts `pos` as well.
  uint32_t findAndInsert(const uint8_t* buf, uint32_t pos, uint32_t avail, uint32_t maxDistance,
                         uint32_t& distance, uint32_t& shortDistance);

  // The history buffer moved down by `shift` bytes: positions below it are forgotten.
  void slide(uint32_t shift);

 private:
  static uint32_t hash3(const uint8_t* p) {
    return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 2654435761u) >> (32 - HashBits);
  }
  static uint32_t hash2(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

  static constexpr int HashBits = 18;
  MatchFinderParams params_;
  // Entries hold position + 1, so 0 means empty.
  std::vector<uint32_t> head_;
  std::vector<uint32_t> head2_;
  std::vector<uint32_t> chain_;
};

}  // namespace qiz
