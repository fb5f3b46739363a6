// Match finders over the compressor's history buffer. Positions are indices into the caller's
// buffer; nothing reaches back more than MatchWindow bytes, the decoder's window.
//   MatchFinder      hash chains, the longest match per position (the fast levels)
//   TreeMatchFinder  binary trees, every useful match per position (the optimal parser)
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

// A match of the tree finder: the nearest occurrence of a string of `length` bytes.
struct MatchCandidate {
  uint32_t length;
  uint32_t distance;
};

// Binary-tree match finder. Every position in the window sits in a binary search tree (one
// tree per 3-byte hash) ordered by the bytes that follow it; a search walks from the newest
// position down and reports, for each match length it sees first, the nearest position that
// has it. The walk also re-links the tree so that the searched position becomes its root.
// Memory: 8 bytes per window position plus the hash heads.
class TreeMatchFinder {
 public:
  TreeMatchFinder(int depth, uint32_t niceLength);

  void reset();

  // Matches of 3 or more bytes for `pos`, in increasing length and distance, at most
  // MaxMatchLength and at most `avail` bytes long (`avail` also bounds the bytes compared, so
  // it must not reach data that may still change), at most `maxDistance` back. Writes at most
  // MaxMatchLength entries to `out` and returns their count. Inserts `pos`.
  uint32_t findAndInsert(const uint8_t* buf, uint32_t pos, uint32_t avail, uint32_t maxDistance,
                         MatchCandidate* out);
  // After a search or insertion with 2 or more bytes available: the distance of the nearest
  // earlier occurrence of the two bytes at that position when it is at most 256 back, else 0.
  uint32_t shortDistance() const { return lastShort_; }
  // Inserts `pos` without reporting matches.
  void insert(const uint8_t* buf, uint32_t pos, uint32_t avail, uint32_t maxDistance) {
    walk(buf, pos, avail, maxDistance, nullptr);
  }

  // The history buffer moved down by `shift` bytes: positions below it are forgotten.
  void slide(uint32_t shift);

 private:
  uint32_t walk(const uint8_t* buf, uint32_t pos, uint32_t avail, uint32_t maxDistance,
                MatchCandidate* out);
  static uint32_t hash3(const uint8_t* p) {
    return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 2654435761u) >> (32 - HashBits);
  }

  static constexpr int HashBits = 20;
  int depth_;
  uint32_t niceLength_;
  // Entries hold position + 1, so 0 means empty. The two children of position p sit at
  // son_[2 * (p % MatchWindow)] (smaller strings) and son_[... + 1] (greater strings).
  std::vector<uint32_t> head_;
  std::vector<uint32_t> head2_;  // last position of each byte pair
  std::vector<uint32_t> son_;
  uint32_t lastShort_ = 0;
};

}  // namespace qiz
