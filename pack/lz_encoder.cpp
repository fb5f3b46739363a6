#include "pack/lz_encoder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "unpack/lz_tables.h"

namespace qiz {

X86Opcodes CountX86Opcodes(const uint8_t* p, size_t n) {
  X86Opcodes count;
  for (size_t i = 0; i + 4 < n;) {
    const uint8_t b = p[i++];
    if ((b & 0xFE) != 0xE8) continue;
    const uint8_t top = p[i + 3];
    const bool isNear = top == 0 || top == 0xFF;
    if (b == 0xE8) {
      count.calls++;
      count.nearCalls += isNear;
      i += 4;
    } else {
      count.jumps++;
      count.nearJumps += isNear;
    }
  }
  return count;
}

bool LooksLikeX86Code(const uint8_t* p, size_t n) {
  const X86Opcodes x86 = CountX86Opcodes(p, n);
  return x86.nearCalls >= 16 && x86.nearCalls * 4 > x86.calls;
}

namespace {

// The distance slots (shared with the decoder) and the inverse tables the coder needs.
struct SlotTables {
  const uint32_t* distBase = DistSlotTable.base;
  const uint8_t* distBits = DistSlotTable.bits;
  uint8_t lengthSlot[256];
  SlotTables() {
    for (int k = 0; k < 28; k++)
      for (uint32_t v = LengthBase[k]; v < uint32_t(LengthBase[k]) + (1u << LengthBits[k]); v++)
        lengthSlot[v] = uint8_t(k);
  }
  // Slot of a distance value (distance - 1, below the window size).
  int distSlot(uint32_t v) const {
    return int(std::upper_bound(distBase, distBase + DistSymbols, v) - distBase) - 1;
  }
};
static_assert(DistSlotCount == DistSymbols, "one distance slot per symbol");

const SlotTables& Slots() {
  static const SlotTables tables;
  return tables;
}

int ShortSlot(uint32_t v) {
  int k = 7;
  while (ShortDistBase[k] > v) k--;
  return k;
}

// Extra length the decoder adds to a match at this distance.
uint32_t LengthBonus(uint32_t distance) {
  return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}

// Rough price in bits of each way to code a match, for the parser's choices. The real code
// lengths are only known when the block is written; these keep the decisions sensible.
constexpr int LiteralPrice = 9;
int NewMatchPrice(uint32_t length, uint32_t distance) {
  const uint32_t lenCode = length - 3 - LengthBonus(distance);
  const auto& s = Slots();
  const int slot = s.distSlot(distance - 1);
  int bits = s.distBits[slot];
  if (slot > 9) bits -= 1;  // the low four bits are Huffman coded and often repeat
  return 8 + LengthBits[s.lengthSlot[std::min<uint32_t>(lenCode, 255)]] + 5 + bits;
}
int OldDistancePrice(int slot, uint32_t length) {
  return 6 + slot + 3 + LengthBits[Slots().lengthSlot[std::min<uint32_t>(length - 2, 255)]];
}
int ShortDistancePrice(uint32_t distance) { return 9 + ShortDistBits[ShortSlot(distance - 1)]; }
constexpr int RepeatPrice = 5;

uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

struct LevelParams {
  int chainDepth;        // candidates per search (chain links or tree nodes)
  uint32_t niceLength;   // a match this long is taken without looking further
  uint32_t lazyDepth;    // greedy/lazy levels: positions looked ahead
  uint32_t blockTokens;  // greedy/lazy levels: symbols per block
  int passes;            // 0: greedy/lazy parsing with hash chains; else optimal parses per range
};

LevelParams ParamsFor(int level) {
  switch (level) {
    case 1: return {4, 32, 0, 0x8000, 0};
    case 2: return {12, 64, 1, 0x8000, 0};
    case 3: return {32, 128, 1, 0x8000, 0};
    case 4: return {24, 64, 0, 0, 1};
    default: return {64, 192, 0, 0, 2};
  }
}

constexpr uint32_t BufCapacity = 2 * MatchWindow;
constexpr uint32_t FilterUnit = 0x8000;
// Data the parser keeps unparsed until the entry ends: a full match plus the lazy look-ahead.
constexpr uint32_t Lookahead = MaxMatchLength + 4;
// Optimal parsing works on ranges of this many bytes, each priced by its own statistics: short
// ranges follow changing data (code, then resources, then tables in an executable) closely.
constexpr uint32_t OptimalRange = 0x4000;
// The parse tells its progress after about this many bytes: often enough for a progress line
// that moves smoothly, rare enough to cost nothing next to the parse.
constexpr uint32_t ProgressStep = 0x10000;
// Parsed symbols are cut into segments of about SegmentBytes of input. Once SplitSegments of
// them wait, the block splitter decides where blocks end: each block gets its own tables, so a
// cut pays when the statistics on both sides differ by more than a table costs.
constexpr uint32_t SegmentBytes = 0x1000;
constexpr size_t SplitSegments = 32;

// Order-0 entropy of a histogram, in bits for all its bytes.
double EntropyBits(const uint32_t* hist, uint32_t total) {
  double bits = 0;
  for (int i = 0; i < 256; i++)
    if (hist[i]) bits -= double(hist[i]) * std::log2(double(hist[i]) / total);
  return bits;
}

// Size of `n` bytes packed on their own by `trial`, a level-1 encoder without filters made on
// first use and kept for later trials (building one clears tens of MB of tables).
size_t TrialSize(std::unique_ptr<LzEncoder>& trial, const uint8_t* p, uint32_t n) {
  if (!trial) trial.reset(new LzEncoder(LzEncoderOptions{1, false}));
  trial->beginEntry(false);
  trial->feed(p, n);
  trial->finishEntry();
  return trial->takePacked().size();
}

// Decides which transform, if any, suits a stretch of an entry that starts `fileOffset` bytes
// into it. With `byTrial` (the optimal-parsing levels) trial compressions pick the x86
// transform; otherwise its look decides. Delta candidates are always tried.
FilterKind ChooseFilter(const uint8_t* p, uint32_t n, uint32_t fileOffset, bool byTrial, std::unique_ptr<LzEncoder>& trial,
                        uint8_t& channels) {
  channels = 0;
  if (n < 64) return FilterKind::None;
  if (!byTrial) {
    const X86Opcodes x86 = CountX86Opcodes(p, n);
    if (x86.nearCalls >= std::max<uint32_t>(16, n / 2048) && x86.nearCalls * 2 > x86.calls) {
      if (!FilterProgram(FilterKind::E8E9).empty() && x86.nearJumps >= 16 && x86.nearJumps * 2 > x86.jumps)
        return FilterKind::E8E9;
      if (!FilterProgram(FilterKind::E8).empty()) return FilterKind::E8;
    }
  } else if (LooksLikeX86Code(p, n)) {
    // Code by the look of it. Whether the transform pays, and with or without the E9 jumps,
    // is settled by compressing the stretch each way with the fastest level: three quick
    // passes over code, against a parse that costs many times that.
    size_t best = TrialSize(trial, p, n);
    FilterKind choice = FilterKind::None;
    std::vector<uint8_t> tmp(n);
    for (FilterKind kind : {FilterKind::E8, FilterKind::E8E9}) {
      if (FilterProgram(kind).empty()) continue;
      std::memcpy(tmp.data(), p, n);
      EncodeE8(tmp.data(), n, fileOffset, kind == FilterKind::E8E9);
      const size_t size = TrialSize(trial, tmp.data(), n);
      if (size < best) {
        best = size;
        choice = kind;
      }
    }
    return choice;
  }
  // Fixed-width records: bytes that change little from one record to the next.
  if (FilterProgram(FilterKind::Delta).empty() || n > MaxDeltaBlock) return FilterKind::None;
  uint32_t hist[256] = {};
  for (uint32_t i = 0; i < n; i++) hist[p[i]]++;
  const double raw = EntropyBits(hist, n);
  // Below about 5 bits per byte the matcher does well on its own (text, tables padded with
  // zeros, UTF-16); differences only pay on dense samples such as images and audio.
  if (raw < 5.0 * n) return FilterKind::None;
  double best = raw * 0.75;
  static const uint8_t widths[] = {1, 2, 3, 4, 8};
  for (uint8_t w : widths) {
    uint32_t dh[256] = {};
    for (uint32_t i = 0; i < w; i++) dh[p[i]]++;
    for (uint32_t i = w; i < n; i++) dh[uint8_t(p[i] - p[i - w])]++;
    const double e = EntropyBits(dh, n);
    if (e < best) {
      best = e;
      channels = w;
    }
  }
  if (channels == 0) return FilterKind::None;
  // Entropy misses what the matcher finds (repeated pixels, runs), so the candidate has to
  // win a trial compression of the stretch on its own as well.
  std::vector<uint8_t> delta(n);
  EncodeDelta(p, n, channels, delta.data());
  const size_t plainSize = TrialSize(trial, p, n);
  const size_t deltaSize = TrialSize(trial, delta.data(), n);
  if (deltaSize + deltaSize / 32 >= plainSize) channels = 0;
  return channels ? FilterKind::Delta : FilterKind::None;
}

}  // namespace

LzEncoder::LzEncoder(const LzEncoderOptions& options)
    : options_(options),
      blockTokens_(ParamsFor(options.level).blockTokens),
      lazyDepth_(ParamsFor(options.level).lazyDepth),
      niceLength_(ParamsFor(options.level).niceLength),
      passes_(ParamsFor(options.level).passes),
      rangeBytes_(OptimalRange) {
  const LevelParams p = ParamsFor(options.level);
  if (passes_ > 0) blockTokens_ = UINT32_MAX;  // blocks follow the parser's ranges
  if (passes_ > 0)
    tree_.reset(new TreeMatchFinder(p.chainDepth, p.niceLength));
  else
    finder_.reset(new MatchFinder(MatchFinderParams{p.chainDepth, p.niceLength}));
  buf_.resize(BufCapacity);
}

LzEncoder::~LzEncoder() = default;

void LzEncoder::startOver() {
  assert(!entryOpen_);
  // The next entry starts where the last one ended, but nothing may reach back past here.
  // Clearing the match finders instead would cost tens of MB of writes per entry, which
  // dominates when an archive holds many small files.
  historyStart_ = bufEnd_;
  lastFreq_.clear();
  std::fill(std::begin(distHistory_), std::end(distHistory_), 0u);
  prevDistance_ = prevLength_ = 0;
  std::fill(std::begin(oldLengths_), std::end(oldLengths_), uint8_t(0));
  definedFilters_.clear();
  oldFilterLengths_.clear();
  lastFilter_ = 0;
}

void LzEncoder::beginEntry(bool solid) {
  assert(!entryOpen_);
  if (!solid) startOver();
  entryOrigin_ = int64_t(bufEnd_);
  records_.clear();
  nextRecord_ = 0;
  tokens_.clear();
  tokenRecords_.clear();
  segmentEnds_.clear();
  out_.clear();
  progressAt_ = bufEnd_ + ProgressStep;
  entryOpen_ = true;
}

void LzEncoder::feed(const uint8_t* data, size_t size) {
  assert(entryOpen_);
  while (size > 0) {
    if (bufEnd_ == BufCapacity) {
      process(false);
      slideBuffer();
    }
    const size_t n = std::min<size_t>(size, BufCapacity - bufEnd_);
    std::memcpy(buf_.data() + bufEnd_, data, n);
    bufEnd_ += uint32_t(n);
    data += n;
    size -= n;
  }
}

void LzEncoder::finishEntry() {
  assert(entryOpen_);
  process(true);
  if (tree_)
    splitBlocks(true);
  else
    flushBlock(true);
  out_.alignToByte();
  entryOpen_ = false;
  if (progress_ != nullptr) progress_->coded(uint64_t(int64_t(bufEnd_) - entryOrigin_));
}

void LzEncoder::addHistory(const uint8_t* data, size_t size) {
  assert(!entryOpen_);
  assert(parsePos_ == bufEnd_);
  while (size > 0) {
    if (bufEnd_ == BufCapacity) slideBuffer();
    const size_t n = std::min<size_t>(size, BufCapacity - bufEnd_);
    std::memcpy(buf_.data() + bufEnd_, data, n);
    const uint32_t end = bufEnd_ + uint32_t(n);
    if (tree_) {
      // Every position goes into the trees, as the parser would have put it; the last ones
      // compare only the bytes present so far.
      for (uint32_t pos = bufEnd_; pos < end; pos++)
        tree_->insert(buf_.data(), pos, std::min(end - pos, MaxMatchLength), std::min(pos - historyStart_, MatchWindow));
      insertedEnd_ = end;
    } else {
      // The chains need three bytes; the last two positions go in when the next bytes come.
      bufEnd_ = end;
      insertUpTo(end >= 2 ? end - 2 : 0);
    }
    bufEnd_ = end;
    parsePos_ = analysedEnd_ = end;
    data += n;
    size -= n;
  }
}

std::vector<uint8_t> LzEncoder::takePacked() { return out_.takeBytes(); }

std::vector<uint8_t> LzEncoder::Pack(const uint8_t* data, size_t size, const LzEncoderOptions& options) {
  LzEncoder enc(options);
  enc.beginEntry(false);
  enc.feed(data, size);
  enc.finishEntry();
  return enc.takePacked();
}

void LzEncoder::slideBuffer() {
  // Keep one window of history behind the parse position; everything older is unreachable.
  if (parsePos_ <= MatchWindow) return;
  const uint32_t shift = parsePos_ - MatchWindow;
  std::memmove(buf_.data(), buf_.data() + shift, bufEnd_ - shift);
  bufEnd_ -= shift;
  parsePos_ -= shift;
  insertedEnd_ -= shift;
  analysedEnd_ -= shift;
  entryOrigin_ -= shift;
  historyStart_ = historyStart_ > shift ? historyStart_ - shift : 0;
  progressAt_ = progressAt_ > shift ? progressAt_ - shift : 0;
  for (size_t i = nextRecord_; i < records_.size(); i++) records_[i].pos -= shift;
  if (finder_) finder_->slide(shift);
  if (tree_) tree_->slide(shift);
}

void LzEncoder::process(bool final) {
  analyse(final);
  uint32_t end = final ? bufEnd_ : (analysedEnd_ > Lookahead ? analysedEnd_ - Lookahead : 0);
  if (end <= parsePos_) return;
  if (tree_)
    parseOptimal(end, final);
  else
    parse(end, final);
}

void LzEncoder::analyse(bool final) {
  if (!options_.useFilters) {
    analysedEnd_ = bufEnd_;
    return;
  }
  for (;;) {
    const uint64_t offset = uint64_t(int64_t(analysedEnd_) - entryOrigin_);
    const uint32_t unitLeft = FilterUnit - uint32_t(offset % FilterUnit);
    const uint32_t have = bufEnd_ - analysedEnd_;
    if (have == 0 || (have < unitLeft && !final)) return;
    const uint32_t n = std::min(have, unitLeft);
    uint8_t* p = buf_.data() + analysedEnd_;
    uint8_t channels = 0;
    const FilterKind kind = ChooseFilter(p, n, uint32_t(offset), passes_ > 0, trial_, channels);
    if (kind == FilterKind::E8 || kind == FilterKind::E8E9) {
      EncodeE8(p, n, uint32_t(offset), kind == FilterKind::E8E9);
    } else if (kind == FilterKind::Delta) {
      std::vector<uint8_t> tmp(n);
      EncodeDelta(p, n, channels, tmp.data());
      std::memcpy(p, tmp.data(), n);
    }
    if (kind != FilterKind::None) records_.push_back({analysedEnd_, n, kind, channels});
    analysedEnd_ += n;
  }
}

int LzEncoder::evaluate(uint32_t pos, uint32_t avail, uint32_t hashLen, uint32_t hashDist,
                        uint32_t shortDist, uint32_t& length, uint32_t& distance) const {
  // The estimated saving in bits of the best way to code a match at pos, against literals.
  int bestGain = 0;
  length = 0;
  distance = 0;
  const uint8_t* cur = buf_.data() + pos;
  const uint32_t history = pos - historyStart_;  // bytes before pos that the decoder's window holds
  const uint32_t maxLen = std::min(avail, MaxMatchLength);
  if (maxLen < 2) return 0;

  hashLen = std::min(hashLen, maxLen);
  if (hashLen >= 3 + LengthBonus(hashDist)) {
    const int gain = LiteralPrice * int(hashLen) - NewMatchPrice(hashLen, hashDist);
    if (gain > bestGain) {
      bestGain = gain;
      length = hashLen;
      distance = hashDist;
    }
  }
  // The repeat code copies the last match again.
  if (prevLength_ >= 2 && prevDistance_ <= history && prevLength_ <= maxLen &&
      CommonLength(cur, cur - prevDistance_, prevLength_) == prevLength_) {
    const int gain = LiteralPrice * int(prevLength_) - RepeatPrice;
    if (gain > bestGain) {
      bestGain = gain;
      length = prevLength_;
      distance = prevDistance_;
    }
  }
  for (int k = 0; k < 4; k++) {
    const uint32_t d = distHistory_[k];
    if (d == 0 || d > history) continue;
    const uint32_t len = CommonLength(cur, cur - d, maxLen);
    if (len < 2) continue;
    const int gain = LiteralPrice * int(len) - OldDistancePrice(k, len);
    if (gain > bestGain) {
      bestGain = gain;
      length = len;
      distance = d;
    }
  }
  if (length < 3) {
    const uint32_t d = shortDist;
    if (d != 0 && d <= history) {
      const int gain = LiteralPrice * 2 - ShortDistancePrice(d);
      if (gain > bestGain) {
        bestGain = gain;
        length = 2;
        distance = d;
      }
    }
  }
  return bestGain;
}

void LzEncoder::reportProgress() {
  if (progress_ != nullptr) progress_->coded(uint64_t(int64_t(parsePos_) - entryOrigin_));
  progressAt_ = parsePos_ + ProgressStep;
}

void LzEncoder::insertUpTo(uint32_t pos) {
  while (insertedEnd_ < pos) {
    if (insertedEnd_ + 3 <= bufEnd_) finder_->insert(buf_.data(), insertedEnd_);
    insertedEnd_++;
  }
}

void LzEncoder::parse(uint32_t end, bool final) {
  // Hash-chain results of the last few positions: the lazy look-ahead searches a position
  // once and the parser reuses the result when it gets there.
  struct HashHit {
    uint32_t pos = UINT32_MAX, length = 0, distance = 0, shortDistance = 0;
  };
  HashHit cache[4];
  auto hashAt = [&](uint32_t pos, uint32_t limitEnd) -> HashHit {
    HashHit& slot = cache[pos & 3];
    if (slot.pos == pos) return slot;
    HashHit h;
    h.pos = pos;
    if (insertedEnd_ <= pos) {
      insertUpTo(pos);
      h.length = finder_->findAndInsert(buf_.data(), pos, std::min(limitEnd - pos, MaxMatchLength),
                                       std::min(pos - historyStart_, MatchWindow), h.distance, h.shortDistance);
      insertedEnd_ = pos + 1;
    }
    slot = h;
    return h;
  };
  auto gainAt = [&](uint32_t pos, uint32_t limitEnd, uint32_t& length, uint32_t& distance) {
    const HashHit h = hashAt(pos, limitEnd);
    return evaluate(pos, limitEnd - pos, h.length, h.distance, h.shortDistance, length, distance);
  };

  const uint32_t dataEnd = final ? bufEnd_ : analysedEnd_;
  while (parsePos_ < end) {
    if (parsePos_ >= progressAt_) reportProgress();
    // A filtered block must start exactly on a symbol boundary.
    uint32_t limitEnd = dataEnd;
    if (nextRecord_ < records_.size()) {
      const FilterRecord& r = records_[nextRecord_];
      if (r.pos == parsePos_) {
        emitFilter(r);
        nextRecord_++;
        continue;
      }
      limitEnd = std::min(limitEnd, r.pos);
    }
    const uint32_t pos = parsePos_;
    uint32_t length = 0, distance = 0;
    const int gain = gainAt(pos, limitEnd, length, distance);
    if (length >= 2 && lazyDepth_ > 0 && length < 64) {
      // Lazy evaluation: a literal now may allow a better match one or two bytes later.
      bool later = false;
      for (uint32_t k = 1; k <= lazyDepth_ && pos + k + 2 < limitEnd; k++) {
        uint32_t l2 = 0, d2 = 0;
        if (gainAt(pos + k, limitEnd, l2, d2) > gain + int(k - 1) * LiteralPrice) {
          later = true;
          break;
        }
      }
      if (later) {
        emitLiteral(buf_[pos]);
        parsePos_++;
        continue;
      }
    }
    if (length >= 2) {
      emitMatch(length, distance);
      parsePos_ += length;
    } else {
      emitLiteral(buf_[pos]);
      parsePos_++;
    }
  }
  // Positions passed over by matches still go into the finder.
  insertUpTo(parsePos_);
}

// Prices of every symbol for the optimal parser, in 1/16 bit, with the extra bits of the
// length codes folded in.
struct LzPrices {
  uint32_t main[MainSymbols];
  uint32_t dist[DistSymbols];
  uint32_t low[LowDistSymbols];
  uint32_t rep[RepLengthSymbols];
  uint32_t matchLength[256];  // by length code (length - 3 - bonus)
  uint32_t repLength[256];    // by length - 2
};

namespace {

constexpr uint32_t PriceScale = 16;

// Symbol frequencies of a run of symbols, in the layout of the 404 code lengths. `lowMode`,
// when given, tells per symbol how a long distance codes its low four bits (0: a symbol of
// its own, 1: the low-distance repeat code, 2: implied by an earlier repeat code); without
// it each long distance counts with its own low bits, as the parser prices them.
void CountSymbols(const LzToken* begin, const LzToken* end, uint32_t* freq, const uint8_t* lowMode = nullptr) {
  const auto& slots = Slots();
  std::fill(freq, freq + TableLengths, 0u);
  uint32_t* mainFreq = freq;
  uint32_t* distFreq = freq + MainSymbols;
  uint32_t* lowFreq = distFreq + DistSymbols;
  uint32_t* repFreq = lowFreq + LowDistSymbols;
  for (const LzToken* p = begin; p != end; p++) {
    const LzToken& t = *p;
    switch (t.kind) {
      case LzToken::Literal: mainFreq[t.aux]++; break;
      case LzToken::Match: {
        mainFreq[271 + slots.lengthSlot[t.length - 3 - LengthBonus(t.distance)]]++;
        const int d = slots.distSlot(t.distance - 1);
        distFreq[d]++;
        if (d > 9) {
          const uint8_t mode = lowMode ? lowMode[p - begin] : 0;
          if (mode == 0)
            lowFreq[(t.distance - 1 - slots.distBase[d]) & 15]++;
          else if (mode == 1)
            lowFreq[16]++;
        }
        break;
      }
      case LzToken::Repeat: mainFreq[258]++; break;
      case LzToken::OldDistance:
        mainFreq[259 + t.aux]++;
        repFreq[slots.lengthSlot[t.length - 2]]++;
        break;
      case LzToken::ShortDistance: mainFreq[263 + ShortSlot(t.distance - 1)]++; break;
      case LzToken::Filter: mainFreq[257]++; break;
    }
  }
}

// A first guess for a range with no parse before it: literals by their frequency in the
// range, the other symbols by what typical data gives.
void GuessSymbols(const uint8_t* p, uint32_t n, uint32_t* freq) {
  std::fill(freq, freq + TableLengths, 0u);
  for (uint32_t i = 0; i < n; i++) freq[p[i]]++;
  const uint32_t unit = std::max<uint32_t>(n / 64, 1);
  for (int s = 258; s < 263; s++) freq[s] = unit;
  for (int s = 263; s < 271; s++) freq[s] = unit / 4 + 1;
  for (int k = 0; k < 28; k++) freq[271 + k] = (unit * 2) >> (k / 4);
  for (int d = 0; d < DistSymbols + LowDistSymbols; d++) freq[MainSymbols + d] = 16;
  for (int k = 0; k < 28; k++) freq[MainSymbols + DistSymbols + LowDistSymbols + k] = 64u >> (k / 4);
}

void ChooseBlockLengths(const uint32_t* freq, const uint8_t* old, uint8_t* lengths, bool& keep);
uint64_t PutLengths(BitWriter* out, const uint8_t* lengths, const uint8_t* old);

// The price of each match and repeat length: its length code plus the extra bits.
void FillLengthPrices(LzPrices& prices) {
  const auto& slots = Slots();
  for (uint32_t v = 0; v < 256; v++) {
    const int k = slots.lengthSlot[v];
    prices.matchLength[v] = prices.main[271 + k] + LengthBits[k] * PriceScale;
    prices.repLength[v] = prices.rep[k] + LengthBits[k] * PriceScale;
  }
}

// Counts added to every symbol before it is priced. A block spans many parsed ranges, so a
// symbol rare in one range is often common in its block; counts of one range alone price it
// too high, and each parse then avoids it more. With 2 the installer corpus packs 0.23%
// smaller than with 0.5; 1 and 4 lie between.
constexpr double PricePrior = 2.0;

// Code lengths of a Huffman code are within a fraction of a bit of -log2 of the symbol's
// share, and between 1 and 15 bits.
void PricesFromCounts(const uint32_t* freq, LzPrices& prices) {
  auto fill = [](const uint32_t* f, int n, uint32_t* out) {
    double total = 0;
    for (int i = 0; i < n; i++) total += f[i];
    total += PricePrior * n;
    for (int i = 0; i < n; i++) {
      const double bits = std::min(15.0, std::max(1.0, std::log2(total / (f[i] + PricePrior))));
      out[i] = uint32_t(bits * PriceScale + 0.5);
    }
  };
  fill(freq, MainSymbols, prices.main);
  fill(freq + MainSymbols, DistSymbols, prices.dist);
  fill(freq + MainSymbols + DistSymbols, LowDistSymbols, prices.low);
  fill(freq + MainSymbols + DistSymbols + LowDistSymbols, RepLengthSymbols, prices.rep);
  FillLengthPrices(prices);
}

// Prices of a code whose lengths are known. A symbol the code leaves out would need a new
// table; it is priced as a longest code plus a few bits of table.
void PricesFromLengths(const uint8_t* lengths, LzPrices& prices) {
  auto fill = [](const uint8_t* l, int n, uint32_t* out) {
    for (int i = 0; i < n; i++) out[i] = (l[i] ? l[i] : MaxCodeLength + 4) * PriceScale;
  };
  fill(lengths, MainSymbols, prices.main);
  fill(lengths + MainSymbols, DistSymbols, prices.dist);
  fill(lengths + MainSymbols + DistSymbols, LowDistSymbols, prices.low);
  fill(lengths + MainSymbols + DistSymbols + LowDistSymbols, RepLengthSymbols, prices.rep);
  FillLengthPrices(prices);
}

// Bits of a block with these symbol counts (plus the end-of-block code) and its table coded
// afresh, with the lengths the block writer would choose; sets them in `lengths`.
uint64_t BlockBits(const uint32_t* counts, uint8_t* lengths) {
  static const uint8_t zeros[TableLengths] = {};
  uint32_t freq[TableLengths];
  std::copy(counts, counts + TableLengths, freq);
  freq[256]++;
  bool keep = false;
  ChooseBlockLengths(freq, zeros, lengths, keep);
  uint64_t bits = PutLengths(nullptr, lengths, zeros);
  for (int i = 0; i < TableLengths; i++) bits += uint64_t(freq[i]) * lengths[i];
  return bits;
}

// How a symbol moves the decoder's distance history and last match.
void ApplyToken(const LzToken& t, uint32_t* hist, uint32_t& prevLength) {
  switch (t.kind) {
    case LzToken::Match:
    case LzToken::ShortDistance:
      for (int i = 3; i > 0; i--) hist[i] = hist[i - 1];
      hist[0] = t.distance;
      prevLength = t.length;
      break;
    case LzToken::OldDistance:
      for (int i = t.aux; i > 0; i--) hist[i] = hist[i - 1];
      hist[0] = t.distance;
      prevLength = t.length;
      break;
    default: break;
  }
}

}  // namespace

void LzEncoder::parseOptimal(uint32_t end, bool final) {
  const uint32_t dataEnd = final ? bufEnd_ : analysedEnd_;
  while (parsePos_ < end) {
    uint32_t stop = std::min(end, parsePos_ + rangeBytes_);
    if (nextRecord_ < records_.size()) {
      // A filtered block must start exactly on a symbol boundary.
      const FilterRecord& r = records_[nextRecord_];
      if (r.pos == parsePos_) {
        emitFilter(r);
        nextRecord_++;
        continue;
      }
      stop = std::min(stop, r.pos);
    }
    optimizeRange(parsePos_, stop, dataEnd);
    parsePos_ = stop;
    if (parsePos_ >= progressAt_) reportProgress();
  }
}

void LzEncoder::optimizeRange(uint32_t start, uint32_t stop, uint32_t dataEnd) {
  const uint32_t n = stop - start;
  // Every position goes through the tree once; its matches are kept for the parses.
  matches_.clear();
  matchIndex_.resize(size_t(n) + 1);
  shortDist_.resize(n);
  MatchCandidate found[MaxMatchLength];
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t pos = start + i;
    matchIndex_[i] = uint32_t(matches_.size());
    const uint32_t count = tree_->findAndInsert(buf_.data(), pos, dataEnd - pos, std::min(pos - historyStart_, MatchWindow), found);
    shortDist_[i] = tree_->shortDistance();
    for (uint32_t k = 0; k < count; k++) {
      // Matches end with the range: the next one is parsed on its own.
      const uint32_t length = std::min(found[k].length, n - i);
      if (length < 3) break;
      matches_.push_back({length, found[k].distance});
      if (length == n - i) break;
    }
  }
  matchIndex_[n] = uint32_t(matches_.size());
  insertedEnd_ = stop;

  // Each parse is priced by the statistics of the one before: the previous range's for the
  // first, then this range's own.
  uint32_t freq[TableLengths];
  int passes = passes_;
  const bool firstRange = lastFreq_.empty();
  if (firstRange) {
    GuessSymbols(buf_.data() + start, n, freq);
    passes++;
  } else {
    std::copy(lastFreq_.begin(), lastFreq_.end(), freq);
  }
  LzPrices prices;
  for (int pass = 0; pass < passes; pass++) {
    PricesFromCounts(freq, prices);
    findPath(start, n, prices);
    CountSymbols(path_.data(), path_.data() + path_.size(), freq);
  }
  // The counts only estimate a code, and in the first range of an entry (all of a small
  // one) the table weighs much. More parses priced by the code this range would get as a
  // block of its own, table included, are kept while that block comes out smaller.
  const bool refine = firstRange;
  uint8_t lengths[TableLengths];
  uint64_t bits = refine ? BlockBits(freq, lengths) : 0;
  for (int round = 0; refine && round < refinePasses_; round++) {
    PricesFromLengths(lengths, prices);
    bestPath_.swap(path_);
    findPath(start, n, prices);
    uint32_t trialFreq[TableLengths];
    CountSymbols(path_.data(), path_.data() + path_.size(), trialFreq);
    const uint64_t trialBits = BlockBits(trialFreq, lengths);
    if (trialBits >= bits) {
      path_.swap(bestPath_);
      break;
    }
    bits = trialBits;
    std::copy(trialFreq, trialFreq + TableLengths, freq);
  }
  lastFreq_.assign(freq, freq + TableLengths);

  // The block splitter works on segments of about SegmentBytes of input.
  uint32_t covered = 0;
  for (const LzToken& t : path_) {
    emitToken(t);
    covered += t.kind == LzToken::Literal ? 1 : t.length;
    if (covered >= SegmentBytes) {
      segmentEnds_.push_back(tokens_.size());
      covered = 0;
    }
  }
  if (covered > 0) segmentEnds_.push_back(tokens_.size());
  if (segmentEnds_.size() >= SplitSegments) splitBlocks(false);
}

uint32_t LzEncoder::findPath(uint32_t start, uint32_t n, const LzPrices& pr) {
  const auto& slots = Slots();
  constexpr uint32_t Unreached = UINT32_MAX;
  nodes_.resize(size_t(n) + 1);
  for (uint32_t j = 0; j <= n; j++) nodes_[j].cost = Unreached;
  nodes_[0].cost = 0;
  std::copy(std::begin(distHistory_), std::end(distHistory_), nodes_[0].hist);
  nodes_[0].prevLength = prevLength_;
  const uint8_t* base = buf_.data() + start;
  auto relax = [this](uint32_t to, uint32_t cost, uint32_t from, const LzToken& token) {
    PathNode& t = nodes_[to];
    if (cost < t.cost) {
      t.cost = cost;
      t.from = from;
      t.token = token;
      t.chained = PathNode::ChainNone;
    }
  };
  // A match of `length` at distance d from position i often stops at a single byte that
  // differs, after which the same distance goes on (records, tables, edited text). The decoder
  // then holds d as old distance 0, but the single-state search rarely keeps that state at the
  // position after the literal: it would reach it by a cheaper, unrelated path. So the chain
  // match + literal + old distance 0 is priced as one step.
  auto relaxChain = [&](uint32_t i, uint32_t cost, const LzToken& first, uint32_t n) {
    const uint32_t j = i + first.length;
    if (j + 3 > n) return;
    const uint8_t* cur = base + j + 1;
    const uint8_t* m = cur - first.distance;
    const uint32_t most = std::min(n - j - 1, MaxMatchLength);
    uint32_t len = 0;
    while (len < most && m[len] == cur[len]) len++;
    if (len < 2) return;
    const uint32_t total = cost + pr.main[base[j]] + pr.main[259] + pr.repLength[len - 2];
    PathNode& t = nodes_[j + 1 + len];
    if (total < t.cost) {
      t.cost = total;
      t.from = i;
      t.token = first;
      t.chained = PathNode::ChainLiteral;
      t.tail = {LzToken::OldDistance, 0, uint16_t(len), first.distance};
    }
  };
  // Positions inside a match of niceLength or more are not expanded: the long match is
  // taken as found, which bounds the work on highly repetitive data.
  uint32_t skipUntil = 0;
  for (uint32_t i = 0; i < n; i++) {
    PathNode& node = nodes_[i];
    if (i < skipUntil || node.cost == Unreached) continue;
    if (i > 0) {
      const PathNode& prev = nodes_[node.from];
      std::copy(prev.hist, prev.hist + 4, node.hist);
      node.prevLength = prev.prevLength;
      ApplyToken(node.token, node.hist, node.prevLength);
      if (node.chained != PathNode::ChainNone) ApplyToken(node.tail, node.hist, node.prevLength);
    }
    const uint32_t c = node.cost;
    const uint8_t* cur = base + i;
    const uint32_t avail = n - i;
    const uint32_t history = start + i - historyStart_;
    relax(i + 1, c + pr.main[cur[0]], i, {LzToken::Literal, cur[0], 1, 0});
    if (avail < 2) continue;
    // A literal, then old distance 0 again: the path that reaches i + 1 most cheaply may not
    // hold this distance any more.
    if (node.hist[0] != 0 && node.hist[0] <= history && avail >= 3) {
      const uint32_t d = node.hist[0];
      const uint32_t most = std::min(avail - 1, MaxMatchLength);
      uint32_t len = 0;
      const uint8_t* m = cur + 1 - d;
      while (len < most && cur[1 + len] == m[len]) len++;
      if (len >= 2) {
        const uint32_t total = c + pr.main[cur[0]] + pr.main[259] + pr.repLength[len - 2];
        PathNode& t = nodes_[i + 1 + len];
        if (total < t.cost) {
          t.cost = total;
          t.from = i;
          t.token = {LzToken::Literal, cur[0], 1, 0};
          t.chained = PathNode::ChainDirect;
          t.tail = {LzToken::OldDistance, 0, uint16_t(len), d};
        }
      }
    }
    uint32_t longest = 0;

    for (int k = 0; k < 4; k++) {
      const uint32_t d = node.hist[k];
      if (d == 0 || d > history) continue;
      bool seen = false;
      for (int j = 0; j < k; j++) seen |= node.hist[j] == d;
      if (seen) continue;
      const uint8_t* m = cur - d;
      const uint32_t most = std::min(avail, MaxMatchLength);
      uint32_t len = 0;
      while (len < most && m[len] == cur[len]) len++;
      // The repeat code copies the last match again; its distance is always history slot 0.
      if (k == 0 && node.prevLength >= 2 && node.prevLength <= len)
        relax(i + node.prevLength, c + pr.main[258], i, {LzToken::Repeat, 0, uint16_t(node.prevLength), d});
      if (len < 2) continue;
      const uint32_t sym = c + pr.main[259 + k];
      for (uint32_t l = 2; l <= len; l++)
        relax(i + l, sym + pr.repLength[l - 2], i, {LzToken::OldDistance, uint8_t(k), uint16_t(l), d});
      relaxChain(i, sym + pr.repLength[len - 2], {LzToken::OldDistance, uint8_t(k), uint16_t(len), d}, n);
      longest = std::max(longest, len);
    }

    const uint32_t sd = shortDist_[i];
    if (sd != 0 && sd <= history) {
      const int k = ShortSlot(sd - 1);
      relax(i + 2, c + pr.main[263 + k] + ShortDistBits[k] * PriceScale, i, {LzToken::ShortDistance, 0, 2, sd});
    }

    uint32_t covered = 2;  // lengths up to this are priced with a nearer distance already
    for (uint32_t e = matchIndex_[i]; e < matchIndex_[i + 1]; e++) {
      const uint32_t len = matches_[e].length, d = matches_[e].distance;
      const uint32_t v = d - 1;
      const int slot = slots.distSlot(v);
      const uint32_t bits = slots.distBits[slot];
      const uint32_t distPrice = pr.dist[slot] + (slot > 9 ? (bits - 4) * PriceScale + pr.low[(v - slots.distBase[slot]) & 15]
                                                           : bits * PriceScale);
      const uint32_t bonus = LengthBonus(d);
      const uint32_t sum = c + distPrice;
      for (uint32_t l = std::max(covered + 1, 3 + bonus); l <= len; l++)
        relax(i + l, sum + pr.matchLength[l - 3 - bonus], i, {LzToken::Match, 0, uint16_t(l), d});
      if (len >= 3 + bonus) relaxChain(i, sum + pr.matchLength[len - 3 - bonus], {LzToken::Match, 0, uint16_t(len), d}, n);
      covered = std::max(covered, len);
      longest = std::max(longest, len);
    }
    if (longest >= niceLength_) skipUntil = i + longest;
  }

  path_.clear();
  for (uint32_t j = n; j > 0; j = nodes_[j].from) {
    const PathNode& node = nodes_[j];
    if (node.chained != PathNode::ChainNone) path_.push_back(node.tail);
    if (node.chained == PathNode::ChainLiteral)
      path_.push_back({LzToken::Literal, base[node.from + node.token.length], 1, 0});
    path_.push_back(node.token);
  }
  std::reverse(path_.begin(), path_.end());
  return nodes_[n].cost;
}

void LzEncoder::emitToken(const LzToken& token) {
  if (token.kind == LzToken::Literal) {
    emitLiteral(token.aux);
    return;
  }
  ApplyToken(token, distHistory_, prevLength_);
  prevDistance_ = distHistory_[0];
  tokens_.push_back(token);
}

void LzEncoder::emitLiteral(uint8_t b) {
  if (tokens_.size() >= blockTokens_) flushBlock(false);
  tokens_.push_back({LzToken::Literal, b, 0, 0});
}

void LzEncoder::emitMatch(uint32_t length, uint32_t distance) {
  if (tokens_.size() >= blockTokens_) flushBlock(false);
  // Mirror the decoder: each kind of match code moves the distance history its own way.
  if (length == prevLength_ && distance == prevDistance_) {
    tokens_.push_back({LzToken::Repeat, 0, uint16_t(length), distance});
    return;
  }
  for (int k = 0; k < 4; k++) {
    if (distHistory_[k] != distance) continue;
    for (int i = k; i > 0; i--) distHistory_[i] = distHistory_[i - 1];
    distHistory_[0] = distance;
    prevDistance_ = distance;
    prevLength_ = length;
    tokens_.push_back({LzToken::OldDistance, uint8_t(k), uint16_t(length), distance});
    return;
  }
  for (int i = 3; i > 0; i--) distHistory_[i] = distHistory_[i - 1];
  distHistory_[0] = distance;
  prevDistance_ = distance;
  prevLength_ = length;
  if (length == 2) {
    assert(distance <= 256);
    tokens_.push_back({LzToken::ShortDistance, 0, 2, distance});
  } else {
    assert(length >= 3 + LengthBonus(distance) && length - 3 - LengthBonus(distance) <= 255);
    tokens_.push_back({LzToken::Match, 0, uint16_t(length), distance});
  }
}

void LzEncoder::emitFilter(const FilterRecord& record) {
  if (tokens_.size() >= blockTokens_) flushBlock(false);
  tokenRecords_.push_back(record);
  tokens_.push_back({LzToken::Filter, 0, 0, uint32_t(tokenRecords_.size() - 1)});
}

void LzEncoder::writeFilterRecord(const FilterRecord& record) {
  uint32_t number = 0;
  while (number < definedFilters_.size() && definedFilters_[number] != record.kind) number++;
  const bool isNew = number == definedFilters_.size();
  const std::vector<uint8_t>& program = FilterProgram(record.kind);

  BitWriter body;
  uint8_t first = 0;
  if (number != lastFilter_) {
    first |= 0x80;
    PutFilterNumber(body, number + 1);
  }
  PutFilterNumber(body, 0);  // the block starts at the decoder's current window position
  const bool sameLength = number < oldFilterLengths_.size() && oldFilterLengths_[number] == record.length;
  if (!sameLength) {
    first |= 0x20;
    PutFilterNumber(body, record.length);
  }
  if (record.kind == FilterKind::Delta) {
    first |= 0x10;
    body.putBits(1, 7);  // R0 only
    PutFilterNumber(body, record.channels);
  }
  if (isNew) {
    PutFilterNumber(body, uint32_t(program.size()));
    for (uint8_t b : program) body.putBits(b, 8);
  }
  body.alignToByte();
  const std::vector<uint8_t>& bytes = body.bytes();
  const uint32_t size = uint32_t(bytes.size());
  if (size <= 6) {
    out_.putBits(first | (size - 1), 8);
  } else if (size <= 262) {
    out_.putBits(first | 6, 8);
    out_.putBits(size - 7, 8);
  } else {
    out_.putBits(first | 7, 8);
    out_.putBits(size, 16);
  }
  for (uint8_t b : bytes) out_.putBits(b, 8);

  if (isNew) {
    definedFilters_.push_back(record.kind);
    oldFilterLengths_.push_back(0);
  }
  lastFilter_ = number;
  oldFilterLengths_[number] = record.length;
}

namespace {

// One symbol of the code-length alphabet with its extra bits.
struct LengthSymbol {
  uint8_t symbol, extraBits;
  uint8_t extra;
};

// The code-length symbols that code `lengths` most cheaply when each symbol of the code-length
// alphabet costs price[s] bits (plus its extra bits): a shortest path over the 404 positions,
// where a step is one length (coded as its difference from `old`), a run of zeros (18, 19)
// or further copies of the length before it (16, 17).
std::vector<LengthSymbol> CheapestLengthSymbols(const uint8_t* lengths, const uint8_t* old,
                                                const uint32_t* price) {
  uint32_t cost[TableLengths + 1];
  struct Step {
    uint8_t symbol;
    uint8_t run;  // lengths covered
  } step[TableLengths + 1];
  std::fill(cost, cost + TableLengths + 1, UINT32_MAX);
  cost[0] = 0;
  for (int i = 0; i < TableLengths; i++) {
    const uint32_t c = cost[i];
    const uint8_t v = lengths[i];
    auto relax = [&](int to, uint32_t add, uint8_t symbol) {
      if (c + add < cost[to]) {
        cost[to] = c + add;
        step[to] = {symbol, uint8_t(to - i)};
      }
    };
    relax(i + 1, price[(v - old[i]) & 15], uint8_t((v - old[i]) & 15));
    // Equal lengths from i on; a run may copy the length before i or stand for zeros.
    int same = 1;
    while (i + same < TableLengths && lengths[i + same] == v && same < 138) same++;
    const bool copies = i > 0 && lengths[i - 1] == v;
    for (int n = 3; n <= same; n++) {
      if (v == 0) relax(i + n, n <= 10 ? price[18] + 3 : price[19] + 7, n <= 10 ? 18 : 19);
      if (copies) relax(i + n, n <= 10 ? price[16] + 3 : price[17] + 7, n <= 10 ? 16 : 17);
    }
  }
  std::vector<LengthSymbol> out;
  for (int i = TableLengths; i > 0; i -= step[i].run) {
    const Step& s = step[i];
    if (s.symbol < 16)
      out.push_back({s.symbol, 0, 0});
    else if (s.symbol == 16 || s.symbol == 18)
      out.push_back({s.symbol, 3, uint8_t(s.run - 3)});
    else
      out.push_back({s.symbol, 7, uint8_t(s.run - 11)});
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// The plain plan: every run of three or more equal lengths as a run code. Nearly as good as
// the cheapest plan and much quicker, so the block splitter measures tables with it. Writes
// at most TableLengths symbols to `out` and returns their count.
int RunLengthSymbols(const uint8_t* lengths, const uint8_t* old, LengthSymbol* out) {
  int count = 0;
  int i = 0;
  while (i < TableLengths) {
    const uint8_t v = lengths[i];
    int run = 1;
    while (i + run < TableLengths && lengths[i + run] == v && run < 138) run++;
    if (v == 0 && run >= 3) {
      out[count++] = run >= 11 ? LengthSymbol{19, 7, uint8_t(run - 11)} : LengthSymbol{18, 3, uint8_t(run - 3)};
      i += run;
      continue;
    }
    out[count++] = {uint8_t((v - old[i]) & 15), 0, 0};
    i++;
    run--;
    if (run >= 3) {
      out[count++] = run >= 11 ? LengthSymbol{17, 7, uint8_t(run - 11)} : LengthSymbol{16, 3, uint8_t(run - 3)};
      i += run;
    }
  }
  return count;
}

// Bits of the 20 lengths that describe the code-length code, written to `out` when given:
// 4 bits each, 15 escaping either itself or a run of zeros.
uint64_t PutBitLengthHeader(BitWriter* out, const uint8_t* lengths) {
  uint64_t bits = 0;
  for (int i = 0; i < BitLengthSymbols;) {
    const uint8_t l = lengths[i];
    if (l == 0) {
      int run = 1;
      while (i + run < BitLengthSymbols && lengths[i + run] == 0 && run < 17) run++;
      if (run >= 3) {
        if (out) out->putBits(0xF0 | uint32_t(run - 2), 8);
        bits += 8;
        i += run;
        continue;
      }
    }
    if (l == 15) {
      if (out) out->putBits(0xF0, 8);
      bits += 8;
    } else {
      if (out) out->putBits(l, 4);
      bits += 4;
    }
    i++;
  }
  return bits;
}

// Writes (or, with out == nullptr, only measures) the code-length part of a table. The symbols
// and their code depend on each other: starting from prices that favour runs, each round
// plans the cheapest symbols for the last round's code and builds the code for that plan; the
// cheapest round is written.
uint64_t PutLengths(BitWriter* out, const uint8_t* lengths, const uint8_t* old) {
  uint32_t price[BitLengthSymbols];
  for (int s = 0; s < BitLengthSymbols; s++) price[s] = s < 16 ? 4 : 3;
  uint64_t best = UINT64_MAX;
  std::vector<LengthSymbol> bestSymbols;
  HuffCode bestCode;
  for (int round = 0; round < 3; round++) {
    std::vector<LengthSymbol> symbols = CheapestLengthSymbols(lengths, old, price);
    uint32_t freq[BitLengthSymbols] = {};
    for (const auto& s : symbols) freq[s.symbol]++;
    HuffCode code;
    code.build(freq, BitLengthSymbols);
    uint64_t bits = PutBitLengthHeader(nullptr, code.lengths.data());
    for (const auto& s : symbols) bits += code.lengths[s.symbol] + s.extraBits;
    if (bits < best) {
      best = bits;
      bestSymbols.swap(symbols);
      bestCode = code;
    }
    // Symbols the code leaves out would cost a long code if the next plan used them.
    for (int s = 0; s < BitLengthSymbols; s++) price[s] = code.lengths[size_t(s)] ? code.lengths[size_t(s)] : 8;
  }
  if (out) {
    PutBitLengthHeader(out, bestCode.lengths.data());
    for (const auto& s : bestSymbols) {
      bestCode.put(*out, s.symbol);
      out->putBits(s.extra, s.extraBits);
    }
  }
  return best;
}

// Bits of the code-length part of a table by the plain plan, for the block splitter.
uint64_t EstimateLengths(const uint8_t* lengths, const uint8_t* old) {
  LengthSymbol symbols[TableLengths];
  const int count = RunLengthSymbols(lengths, old, symbols);
  uint32_t freq[BitLengthSymbols] = {};
  for (int k = 0; k < count; k++) freq[symbols[k].symbol]++;
  uint8_t codeLengths[BitLengthSymbols];
  BuildCodeLengths(freq, BitLengthSymbols, MaxCodeLength, codeLengths);
  uint64_t bits = PutBitLengthHeader(nullptr, codeLengths);
  for (int k = 0; k < count; k++) bits += codeLengths[symbols[k].symbol] + symbols[k].extraBits;
  return bits;
}

}  // namespace

namespace {

// Code lengths of the four alphabets for the symbol counts of a block (end-of-block code
// included), in the layout of the 404 lengths; returns the bits of the symbols coded with them.
uint64_t BlockLengths(const uint32_t* freq, uint8_t* lengths) {
  BuildCodeLengths(freq, MainSymbols, MaxCodeLength, lengths);
  BuildCodeLengths(freq + MainSymbols, DistSymbols, MaxCodeLength, lengths + MainSymbols);
  BuildCodeLengths(freq + MainSymbols + DistSymbols, LowDistSymbols, MaxCodeLength, lengths + MainSymbols + DistSymbols);
  BuildCodeLengths(freq + MainSymbols + DistSymbols + LowDistSymbols, RepLengthSymbols, MaxCodeLength,
                   lengths + MainSymbols + DistSymbols + LowDistSymbols);
  uint64_t bits = 0;
  for (int i = 0; i < TableLengths; i++) bits += uint64_t(freq[i]) * lengths[i];
  return bits;
}

// Where each of the four alphabets starts in the 404 code lengths.
constexpr int AlphabetStart[5] = {0, MainSymbols, MainSymbols + DistSymbols, MainSymbols + DistSymbols + LowDistSymbols,
                                  TableLengths};

// Evens out the counts of neighbouring symbols that differ little, so that their code lengths
// come out equal and the table codes them as runs. Counts that form long runs already stay;
// a symbol that is used keeps a count of at least 1. Used for tables that cost much next to
// their block's data, where a slightly worse code with a cheaper table pays.
void SmoothForRuns(uint32_t* counts, int n, uint32_t spread) {
  while (n > 0 && counts[n - 1] == 0) n--;
  if (n == 0) return;
  std::vector<bool> good(size_t(n), false);
  uint32_t value = counts[0];
  int stride = 0;
  for (int i = 0; i <= n; i++) {
    if (i == n || counts[i] != value) {
      if ((value == 0 && stride >= 5) || (value != 0 && stride >= 7))
        for (int k = 0; k < stride; k++) good[size_t(i - k - 1)] = true;
      stride = 1;
      if (i != n) value = counts[i];
    } else {
      stride++;
    }
  }
  stride = 0;
  uint64_t sum = 0;
  uint32_t limit = counts[0];
  for (int i = 0; i <= n; i++) {
    const bool breaks = i == n || good[size_t(i)] ||
                        (counts[i] > limit ? counts[i] - limit : limit - counts[i]) >= spread;
    if (breaks) {
      if (stride >= 4 || (stride >= 3 && sum == 0)) {
        uint32_t avg = uint32_t((sum + uint64_t(stride) / 2) / uint64_t(stride));
        if (avg < 1 && sum > 0) avg = 1;
        for (int k = 0; k < stride; k++) counts[i - k - 1] = avg;
      }
      stride = 0;
      sum = 0;
      if (i + 3 < n)
        limit = (counts[i] + counts[i + 1] + counts[i + 2] + counts[i + 3] + 2) / 4;
      else if (i < n)
        limit = counts[i];
    }
    stride++;
    if (i != n) sum += counts[i];
  }
}

// Code lengths for a block with the symbol counts `freq`, chosen for the smallest sum of data
// and table bits: the plain Huffman code, or codes of counts evened out for runs. Sets `keep`
// when the table is cheaper coded against `old` than afresh.
void ChooseBlockLengths(const uint32_t* freq, const uint8_t* old, uint8_t* lengths, bool& keep) {
  static const uint8_t zeros[TableLengths] = {};
  uint64_t best = UINT64_MAX;
  uint8_t trial[TableLengths];
  uint32_t smoothed[TableLengths];
  for (uint32_t spread : {0u, 2u, 4u, 8u}) {
    std::copy(freq, freq + TableLengths, smoothed);
    if (spread > 0)
      for (int a = 0; a < 4; a++)
        SmoothForRuns(smoothed + AlphabetStart[a], AlphabetStart[a + 1] - AlphabetStart[a], spread);
    BlockLengths(smoothed, trial);
    uint64_t data = 0;
    for (int i = 0; i < TableLengths; i++) data += uint64_t(freq[i]) * trial[i];
    const uint64_t kept = PutLengths(nullptr, trial, old), fresh = PutLengths(nullptr, trial, zeros);
    const uint64_t total = data + std::min(kept, fresh);
    if (total < best) {
      best = total;
      keep = kept < fresh;
      std::copy(trial, trial + TableLengths, lengths);
    }
  }
}

}  // namespace

void LzEncoder::splitBlocks(bool final) {
  if (final && (segmentEnds_.empty() || segmentEnds_.back() < tokens_.size())) segmentEnds_.push_back(tokens_.size());
  const size_t n = segmentEnds_.size();
  if (n == 0) {
    if (final) flushBlock(true);
    return;
  }
  // Symbol counts per segment.
  std::vector<uint32_t> segFreq(n * TableLengths);
  for (size_t k = 0; k < n; k++) {
    const size_t from = k ? segmentEnds_[k - 1] : 0;
    CountSymbols(tokens_.data() + from, tokens_.data() + segmentEnds_[k], &segFreq[k * TableLengths]);
  }
  // Cheapest grouping of the segments into blocks: cost[i] codes segments 0..i-1, the last
  // block being from[i]..i-1. A block pays for its symbols and its table, the table either
  // kept from (coded against) the block before on that path or coded afresh.
  static const uint8_t zeros[TableLengths] = {};
  std::vector<uint64_t> cost(n + 1, UINT64_MAX);
  std::vector<size_t> from(n + 1, 0);
  std::vector<uint8_t> pathLengths((n + 1) * TableLengths);
  std::copy(oldLengths_, oldLengths_ + TableLengths, pathLengths.begin());
  cost[0] = 0;
  uint32_t freq[TableLengths], smoothed[TableLengths];
  uint8_t lengths[TableLengths];
  for (size_t i = 1; i <= n; i++) {
    std::fill(freq, freq + TableLengths, 0u);
    freq[256] = 1;
    for (size_t j = i; j-- > 0;) {
      for (int s = 0; s < TableLengths; s++) freq[s] += segFreq[j * TableLengths + size_t(s)];
      const uint8_t* before = &pathLengths[j * TableLengths];
      // The plain code, and the code of counts evened out for runs that writeBlock may choose.
      for (int variant = 0; variant < 2; variant++) {
        uint64_t data;
        if (variant == 0) {
          data = BlockLengths(freq, lengths);
        } else {
          std::copy(freq, freq + TableLengths, smoothed);
          for (int a = 0; a < 4; a++) SmoothForRuns(smoothed + AlphabetStart[a], AlphabetStart[a + 1] - AlphabetStart[a], 4);
          BlockLengths(smoothed, lengths);
          data = 0;
          for (int s = 0; s < TableLengths; s++) data += uint64_t(freq[s]) * lengths[s];
        }
        const uint64_t tableBits = std::min(EstimateLengths(lengths, before), EstimateLengths(lengths, zeros));
        const uint64_t c = cost[j] + data + tableBits + 6;  // + block flags and byte alignment
        if (c < cost[i]) {
          cost[i] = c;
          from[i] = j;
          std::copy(lengths, lengths + TableLengths, &pathLengths[i * TableLengths]);
        }
      }
    }
  }
  std::vector<size_t> cuts;  // segment counts at which blocks end
  for (size_t i = n; i > 0; i = from[i]) cuts.push_back(i);
  std::reverse(cuts.begin(), cuts.end());
  // Unless the entry ends here, the last block stays open: the next ranges may join it. A block
  // that keeps growing is closed at twice the splitter's span, which bounds its work.
  size_t write = final ? cuts.size() : cuts.size() - 1;
  if (write == 0 && n >= 2 * SplitSegments) write = cuts.size();
  size_t written = 0;  // tokens
  for (size_t b = 0; b < write; b++) {
    const size_t end = segmentEnds_[cuts[b] - 1];
    writeBlock(end - written, final && b + 1 == write);
    written = end;
  }
  const size_t done = write ? cuts[write - 1] : 0;
  segmentEnds_.erase(segmentEnds_.begin(), segmentEnds_.begin() + ptrdiff_t(done));
  for (size_t& e : segmentEnds_) e -= written;
}

void LzEncoder::flushBlock(bool lastOfEntry) { writeBlock(tokens_.size(), lastOfEntry); }

void LzEncoder::writeBlock(size_t count, bool lastOfEntry) {
  const auto& slots = Slots();
  assert(count <= tokens_.size());

  // Which long distances code their low four bits, and where the repeat code covers them:
  // the repeat code (16) makes the next 15 long distances reuse the last low bits without a
  // symbol, so it is only used when all of them really have those bits.
  std::vector<uint32_t> longMatches;
  for (uint32_t i = 0; i < count; i++)
    if (tokens_[i].kind == LzToken::Match && slots.distSlot(tokens_[i].distance - 1) > 9)
      longMatches.push_back(i);
  std::vector<uint8_t> lowMode(count, 0);  // 0 symbol, 1 repeat symbol, 2 implied
  {
    uint32_t lastLow = 0;
    for (size_t j = 0; j < longMatches.size(); j++) {
      const LzToken& t = tokens_[longMatches[j]];
      const uint32_t low = (t.distance - 1 - slots.distBase[slots.distSlot(t.distance - 1)]) & 15;
      bool repeat = low == lastLow && j + 15 < longMatches.size();
      for (size_t k = 1; repeat && k <= 15; k++) {
        const LzToken& u = tokens_[longMatches[j + k]];
        repeat = ((u.distance - 1 - slots.distBase[slots.distSlot(u.distance - 1)]) & 15) == lastLow;
      }
      if (repeat) {
        lowMode[longMatches[j]] = 1;
        for (size_t k = 1; k <= 15; k++) lowMode[longMatches[j + k]] = 2;
        j += 15;
      } else {
        lastLow = low;
      }
    }
  }

  // Statistics of the four alphabets.
  uint32_t freq[TableLengths];
  CountSymbols(tokens_.data(), tokens_.data() + count, freq, lowMode.data());
  freq[256]++;  // the end-of-block code
  uint8_t lengths[TableLengths];
  bool keep = false;
  ChooseBlockLengths(freq, oldLengths_, lengths, keep);
  HuffCode mainCode, distCode, lowCode, repCode;
  mainCode.assign(lengths, MainSymbols);
  distCode.assign(lengths + MainSymbols, DistSymbols);
  lowCode.assign(lengths + MainSymbols + DistSymbols, LowDistSymbols);
  repCode.assign(lengths + MainSymbols + DistSymbols + LowDistSymbols, RepLengthSymbols);

  // Tables: byte aligned, an LZ block flag, then the keep bit. Keeping codes the lengths as
  // differences from the previous table, which pays when the statistics change little.
  static const uint8_t zeros[TableLengths] = {};
  const uint64_t tableStart = out_.bitCount();
  out_.alignToByte();
  out_.putBits(keep ? 1 : 0, 2);
  stats_.blocks++;
  stats_.keptTables += keep;
  PutLengths(&out_, lengths, keep ? oldLengths_ : zeros);
  stats_.tableBits += out_.bitCount() - tableStart;
  std::copy(lengths, lengths + TableLengths, oldLengths_);

  for (size_t i = 0; i < count; i++) {
    const LzToken& t = tokens_[i];
    switch (t.kind) {
      case LzToken::Literal: mainCode.put(out_, t.aux); stats_.literals++; break;
      case LzToken::Match: {
        stats_.matches++;
        stats_.lowDistRepeats += lowMode[i] == 1;
        const uint32_t lenCode = t.length - 3 - LengthBonus(t.distance);
        const int ls = slots.lengthSlot[lenCode];
        mainCode.put(out_, 271 + ls);
        out_.putBits(lenCode - LengthBase[ls], LengthBits[ls]);
        const uint32_t v = t.distance - 1;
        const int d = slots.distSlot(v);
        distCode.put(out_, d);
        const uint32_t extra = v - slots.distBase[d];
        const int bits = slots.distBits[d];
        if (d > 9) {
          if (bits > 4) out_.putBits(extra >> 4, bits - 4);
          if (lowMode[i] == 0)
            lowCode.put(out_, int(extra & 15));
          else if (lowMode[i] == 1)
            lowCode.put(out_, 16);
        } else {
          out_.putBits(extra, bits);
        }
        break;
      }
      case LzToken::Repeat: mainCode.put(out_, 258); stats_.repeats++; break;
      case LzToken::OldDistance: {
        stats_.oldDistances++;
        mainCode.put(out_, 259 + t.aux);
        const int ls = slots.lengthSlot[t.length - 2];
        repCode.put(out_, ls);
        out_.putBits(t.length - 2 - LengthBase[ls], LengthBits[ls]);
        break;
      }
      case LzToken::ShortDistance: {
        stats_.shortDistances++;
        const uint32_t v = t.distance - 1;
        const int k = ShortSlot(v);
        mainCode.put(out_, 263 + k);
        out_.putBits(v - ShortDistBase[k], ShortDistBits[k]);
        break;
      }
      case LzToken::Filter:
        mainCode.put(out_, 257);
        writeFilterRecord(tokenRecords_[t.distance]);
        stats_.filters++;
        break;
    }
  }
  // End of block: "1" means new tables follow in this entry; "0 1" ends the entry and makes
  // the next entry of a solid run start with its own tables.
  mainCode.put(out_, 256);
  out_.putBits(1, lastOfEntry ? 2 : 1);
  tokens_.erase(tokens_.begin(), tokens_.begin() + ptrdiff_t(count));
  // Filter tokens index the records, so these go only when no token is left.
  if (tokens_.empty()) tokenRecords_.clear();
}

namespace {

class LzEntryCoder : public EntryCoder {
 public:
  explicit LzEntryCoder(int level) : level_(level), encoder_(LzEncoderOptions{level, true}) {}
  uint8_t method() const override { return uint8_t(0x30 + level_); }
  uint8_t unpackVersion() const override { return 29; }
  void begin(bool solid, int64_t, int64_t) override { encoder_.beginEntry(solid); }
  void put(const uint8_t* data, size_t size, ByteSink& out) override {
    encoder_.feed(data, size);
    drain(out);
  }
  void finish(ByteSink& out) override {
    encoder_.finishEntry();
    drain(out);
  }
  bool keepsState() const override { return true; }
  void setProgress(CodingProgress* progress) override { encoder_.setProgress(progress); }

 private:
  void drain(ByteSink& out) {
    const std::vector<uint8_t> packed = encoder_.takePacked();
    if (!packed.empty()) out.put(packed.data(), packed.size());
  }
  int level_;
  LzEncoder encoder_;
};

}  // namespace

std::unique_ptr<EntryCoder> MakeLzEntryCoder(int level) {
  if (level < 1 || level > 5) return nullptr;
  return std::unique_ptr<EntryCoder>(new LzEntryCoder(level));
}

}  // namespace qiz
