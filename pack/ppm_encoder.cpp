#include "pack/ppm_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "pack/lz_encoder.h"
#include "platform/error_state.h"

namespace qiz {

int PpmNearestOrder(int order) {
  if (order < PpmMinOrder) return PpmMinOrder;
  if (order <= 16) return order;
  if (order >= PpmMaxOrder) return PpmMaxOrder;
  return 16 + ((order - 16) / 3) * 3;
}

bool PpmEncoder::startBlock(std::vector<uint8_t>& sink, bool reset, int order, uint32_t heapMb, int escape) {
  if (open) closeBlock();
  out = &sink;
  uint8_t flags = 0x80;
  if (reset) {
    order = PpmNearestOrder(order);
    if (heapMb < 1) heapMb = 1;
    if (heapMb > 256) heapMb = 256;
    flags |= 0x20;
    flags |= static_cast<uint8_t>(order <= 16 ? order - 1 : 16 + (order - 16) / 3 - 1);
    if (!model.openModel(order, heapMb << 20)) return false;
  } else if (!model.hasModel()) {
    return false;
  }
  if (escape >= 0) flags |= 0x40;
  sink.push_back(flags);
  if (reset) sink.push_back(static_cast<uint8_t>(heapMb - 1));
  if (escape >= 0) {
    escapeSymbol = escape & 0xFF;
    sink.push_back(static_cast<uint8_t>(escapeSymbol));
  }
  coder.start(out);
  open = true;
  return true;
}

void PpmEncoder::putSymbol(uint8_t symbol) {
  coder.target = symbol;
  model.codeSymbol(coder);
}

void PpmEncoder::putByte(uint8_t c) {
  putSymbol(c);
  if (c == escapeSymbol) putSymbol(1);
}

void PpmEncoder::putRun(uint32_t length) {
  putSymbol(static_cast<uint8_t>(escapeSymbol));
  putSymbol(5);
  putSymbol(static_cast<uint8_t>(length - 4));
}

void PpmEncoder::putMatch(uint32_t distance, uint32_t length) {
  uint32_t d = distance - 2;
  putSymbol(static_cast<uint8_t>(escapeSymbol));
  putSymbol(4);
  putSymbol(static_cast<uint8_t>(d >> 16));
  putSymbol(static_cast<uint8_t>(d >> 8));
  putSymbol(static_cast<uint8_t>(d));
  putSymbol(static_cast<uint8_t>(length - 32));
}

void PpmEncoder::endEntry() {
  putSymbol(static_cast<uint8_t>(escapeSymbol));
  putSymbol(2);
  closeBlock();
}

void PpmEncoder::switchToLz() {
  putSymbol(static_cast<uint8_t>(escapeSymbol));
  putSymbol(0);
  closeBlock();
}

void PpmEncoder::closeBlock() {
  if (!open) return;
  coder.flush();
  open = false;
}

}  // namespace qiz

namespace qiz {

namespace {
constexpr uint32_t HashBits = 20;
constexpr size_t HashBytes = 8;
constexpr uint32_t MaxRepeat = 287;
constexpr uint32_t MaxRun = 259;
// The decoder's window: a repeat may reach this far back.
constexpr int64_t RepeatReach = 0x400000 - 1;
// Bytes that must be waiting before a position is coded, so repeats and runs see their length.
constexpr size_t Lookahead = MaxRepeat + HashBytes;
}  // namespace

PpmPackOptions PpmFixedOptionsForLevel(int level) {
  PpmPackOptions options;
  if (level <= 1) {
    options.order = 4;
    options.heapMb = 8;
  } else if (level == 2) {
    options.order = 5;
    options.heapMb = 16;
  } else if (level <= 4) {
    options.order = 6;
    options.heapMb = 16 * (level - 2);
  } else {
    options.order = 8;
    options.heapMb = 64;
  }
  return options;
}

PpmPackOptions PpmOptionsForLevel(int level) {
  PpmPackOptions options = PpmFixedOptionsForLevel(level);
  if (level >= 5) {
    // Order and heap by trial, up to the 256 MB a block can declare; the fixed order stays as
    // the fallback for the verdict of PreferPpm.
    options.heapMb = 256;
    options.chooseByTrial = true;
    // With a high order the model codes a repeated stretch for a few bits; the escape code of
    // a repeat costs more than that below about 128 bytes.
    options.minRepeat = 128;
  }
  return options;
}

PpmEntryEncoder::PpmEntryEncoder(const PpmPackOptions& packOptions)
    : options(packOptions), head(size_t(1) << HashBits, -1) {}

bool PpmEntryEncoder::beginEntry(bool solid, std::vector<uint8_t>& out) {
  bool continued = solid && encoder.hasModel();
  entryBytesToCode = bytesToCode;
  bytesToCode = -1;
  failed = false;
  awaitingTrial = false;
  progressFloor = 0;
  const int64_t here = bufOrigin + static_cast<int64_t>(buf.size());
  // A provisional model (see PpmTrialSmall) gives way to one chosen by a trial on what it coded
  // and on this entry; the run loses what it learned of those few bytes.
  const int64_t historyFrom = std::max(modelFrom, bufOrigin);
  const int64_t entrySize = std::max<int64_t>(nextEntryBytes, 0);
  nextEntryBytes = -1;
  const bool retrial = continued && options.chooseByTrial && modelSample < PpmTrialSmall &&
                       here - historyFrom + entrySize >= static_cast<int64_t>(PpmTrialSmall) &&
                       entryBytesToCode >= static_cast<int64_t>(PpmTrialSmall);
  if ((!continued || retrial) && options.chooseByTrial) {
    // The block starts once the trial has chosen its model (chooseModel).
    awaitingTrial = true;
    pendingOut = &out;
    trialFrom = retrial ? std::max(historyFrom, here - static_cast<int64_t>(PpmTrialSample / 2)) : here;
  } else if (!encoder.startBlock(out, !continued, options.order, options.heapMb, -1)) {
    if (run != nullptr && encoder.heapUnavailable()) ReportOutOfMemory(*run);
    failed = true;
    return false;
  }
  if (!continued) validFrom = bufOrigin + static_cast<int64_t>(buf.size());
  entryFrom = bufOrigin + static_cast<int64_t>(buf.size());
  return true;
}

void PpmEntryEncoder::feed(const uint8_t* data, size_t size) {
  if (failed) return;
  buf.insert(buf.end(), data, data + size);
  if (awaitingTrial) {
    if (bufOrigin + static_cast<int64_t>(buf.size()) - trialFrom < static_cast<int64_t>(PpmTrialSample)) return;
    chooseModel();
    if (failed) return;
    codeHeld();
  }
  process(false);
  reportProgress();
}

void PpmEntryEncoder::finishEntry() {
  if (awaitingTrial) {
    chooseModel();
    if (failed) return;
    codeHeld();
  }
  if (failed) return;
  process(true);
  encoder.endEntry();
  reportProgress();
}

namespace {
// Bytes coded between progress reports while a trial runs or held bytes are coded.
constexpr size_t Piece = size_t(64) << 10;

// Counts the trial's passes over the sample as progress: pass k at c bytes of a sample of n
// stands for the share (k * n + c) / (most passes * n) of the entry's bytes in the sample, so an
// entry held for its trial moves on in small steps.
class TrialProgress final : public CodingProgress {
 public:
  TrialProgress(uint64_t& floor, uint64_t& passes, uint64_t sample, uint64_t shown, CodingProgress& outer)
      : floor(floor), passes(passes), sample(sample), shown(shown), outer(outer) {}
  void coded(uint64_t bytes) override {
    const uint64_t most = std::size(PpmTrialOrders);
    if (sample == 0) return;
    floor = std::max(floor, std::min(shown, (passes * sample + bytes) / most * shown / sample));
    outer.coded(floor);
  }

 private:
  uint64_t& floor;
  uint64_t& passes;
  uint64_t sample;
  uint64_t shown;
  CodingProgress& outer;
};
}  // namespace

void PpmEntryEncoder::tryOrder(int order, const uint8_t* sample, size_t size, size_t* packedSize,
                               uint64_t* needed) {
  // Fed in pieces so that the pass reports as it goes.
  std::vector<uint8_t> packed;
  trial->options.order = order;
  *packedSize = 0;
  *needed = 0;
  if (!trial->beginEntry(false, packed)) return;
  for (size_t at = 0; at < size; at += Piece) trial->feed(sample + at, std::min(Piece, size - at));
  trial->finishEntry();
  ++trialPasses;
  *packedSize = packed.size();
  // A trial model that ran out and restarted needed more than all of its heap.
  *needed = trial->encoder.restartCount() != 0 ? uint64_t(trial->options.heapMb) << 21 : trial->encoder.heapBytesNeeded();
}

void PpmEntryEncoder::chooseModel() {
  awaitingTrial = false;
  const size_t from = static_cast<size_t>(trialFrom - bufOrigin);
  const size_t sampleSize = std::min(buf.size() - from, PpmTrialSample);
  const uint8_t* const sample = buf.data() + from;
  // The sample's bytes of this entry (all of them unless earlier ones of the run lead it).
  const size_t entryPart = from + sampleSize - static_cast<size_t>(entryFrom - bufOrigin);
  if (!trial) {
    PpmPackOptions trialOptions = options;
    trialOptions.chooseByTrial = false;
    trialOptions.heapMb = std::min(PpmTrialHeapMb, options.heapMb);
    trial = std::make_unique<PpmEntryEncoder>(trialOptions);
  }
  trialPasses = 0;
  std::unique_ptr<TrialProgress> trialProgress;
  if (progress != nullptr)
    trialProgress = std::make_unique<TrialProgress>(progressFloor, trialPasses, sampleSize, entryPart, *progress);
  trial->setProgress(trialProgress.get());

  // Sizes and needs by index into PpmTrialOrders; size 0: not tried (or no heap for it).
  constexpr size_t Count = std::size(PpmTrialOrders);
  size_t sizes[Count] = {};
  uint64_t needs[Count] = {};
  auto tryAt = [&](size_t k) {
    tryOrder(PpmTrialOrders[k], sample, sampleSize, &sizes[k], &needs[k]);
    return sizes[k] != 0;
  };
  // Whether the higher order at `high` beats the lower one at `low` by the margin.
  auto higherWins = [&](size_t low, size_t high) {
    return sizes[high] * 1000 < sizes[low] * (1000 - PpmTrialGainPerMille);
  };
  // The bytes the model will code: a small entry's, a solid run's, or for a provisional model
  // (a sample shorter than PpmTrialSmall) at most PpmTrialSmall before a trial replaces it.
  uint64_t toCode = std::max<uint64_t>(entryPart, entryBytesToCode > 0 ? uint64_t(entryBytesToCode) : 0);
  if (sampleSize < PpmTrialSmall) toCode = std::min<uint64_t>(toCode, PpmTrialSmall);
  size_t best = PpmTrialStart;
  if (sampleSize < PpmTrialSmall) {
    best = size_t(std::find(std::begin(PpmTrialOrders), std::end(PpmTrialOrders), PpmSmallModelOrder) -
                  std::begin(PpmTrialOrders));
    tryAt(best);
  } else if (tryAt(best)) {
    if (best + 1 < Count && tryAt(best + 1) && higherWins(best, best + 1)) {
      for (++best; best + 1 < Count && tryAt(best + 1) && higherWins(best, best + 1);) ++best;
    } else {
      while (best > 0 && tryAt(best - 1) && !higherWins(best - 1, best)) --best;
    }
  }
  trial->setProgress(nullptr);

  int order = options.order;
  uint64_t needed = uint64_t(options.heapMb) << 20;  // no trial model got a heap: the most
  if (sizes[best] != 0) {
    order = PpmTrialOrders[best];
    needed = needs[best];
  }
  // Scaled from the sample to the bytes the model will code.
  const double scaled = sampleSize == 0 ? 0.0 : double(needed) / double(sampleSize) * double(toCode);
  const double mb = std::ceil(scaled / double(1 << 20));
  const uint32_t heapMb = mb >= double(options.heapMb) ? options.heapMb : std::max<uint32_t>(1, static_cast<uint32_t>(mb));
  trialChoice.order = PpmNearestOrder(order);
  trialChoice.heapMb = heapMb;
  modelFrom = entryFrom;
  modelSample = sampleSize;
  if (!encoder.startBlock(*pendingOut, true, order, heapMb, -1)) {
    if (run != nullptr && encoder.heapUnavailable()) ReportOutOfMemory(*run);
    failed = true;
    pos = buf.size();  // the held bytes will not be coded
  }
}

void PpmEntryEncoder::codeHeld() {
  while (buf.size() - pos > Piece + Lookahead) {
    process(false, pos + Piece);
    reportProgress();
  }
}

void PpmEntryEncoder::reportProgress() {
  if (progress == nullptr) return;
  const uint64_t coded = static_cast<uint64_t>(bufOrigin + static_cast<int64_t>(pos) - entryFrom);
  progress->coded(std::max(coded, progressFloor));
}

void PpmEntryEncoder::forgetHistory() {
  bufOrigin += static_cast<int64_t>(buf.size());
  buf.clear();
  pos = 0;
  validFrom = bufOrigin;
}

uint32_t PpmEntryEncoder::hashAt(size_t i) const {
  uint64_t v;
  std::memcpy(&v, buf.data() + i, 8);
  return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - HashBits));
}

void PpmEntryEncoder::insert(size_t i) {
  if (i + HashBytes <= buf.size()) head[hashAt(i)] = bufOrigin + static_cast<int64_t>(i);
}

void PpmEntryEncoder::process(bool final, size_t stopAt) {
  const int64_t entryStart = validFrom;
  while (pos < buf.size() && pos < stopAt && (final || buf.size() - pos >= Lookahead)) {
    const size_t avail = buf.size() - pos;
    const int64_t here = bufOrigin + static_cast<int64_t>(pos);
    // A run of the byte just written.
    if (options.minRun != 0 && here > entryStart) {
      const uint8_t last = buf[pos - 1];
      size_t run = 0;
      while (run < MaxRun && run < avail && buf[pos + run] == last) ++run;
      if (run >= options.minRun) {
        encoder.putRun(static_cast<uint32_t>(run));
        ++runs;
        for (size_t k = 0; k < run; ++k) insert(pos + k);
        pos += run;
        continue;
      }
    }
    // A long repeat of earlier output still in the decoder's window.
    if (options.minRepeat != 0 && avail >= HashBytes) {
      int64_t from = head[hashAt(pos)];
      int64_t distance = here - from;
      if (from >= entryStart && from >= bufOrigin && distance >= 2 && distance <= RepeatReach) {
        const size_t src = static_cast<size_t>(from - bufOrigin);
        size_t length = 0;
        while (length < MaxRepeat && length < avail && buf[src + length] == buf[pos + length]) ++length;
        if (length >= options.minRepeat) {
          encoder.putMatch(static_cast<uint32_t>(distance), static_cast<uint32_t>(length));
          ++repeats;
          for (size_t k = 0; k < length; ++k) insert(pos + k);
          pos += length;
          continue;
        }
      }
    }
    insert(pos);
    encoder.putByte(buf[pos]);
    ++pos;
  }
  // Keep one window of history; drop the rest so memory stays bounded for large entries.
  const size_t keep = static_cast<size_t>(RepeatReach) + 1;
  if (pos > 2 * keep) {
    size_t drop = pos - keep;
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(drop));
    bufOrigin += static_cast<int64_t>(drop);
    pos -= drop;
  }
}

std::vector<uint8_t> PpmEntryEncoder::Pack(const uint8_t* data, size_t size, const PpmPackOptions& options) {
  std::vector<uint8_t> out;
  PpmEntryEncoder packer(options);
  packer.setBytesToCode(static_cast<int64_t>(size), static_cast<int64_t>(size));
  packer.beginEntry(false, out);
  packer.feed(data, size);
  packer.finishEntry();
  return out;
}

bool PreferPpm(const uint8_t* sample, size_t size, int level, bool longEntry) {
  if (size == 0) return false;
  PpmPackOptions ppmOptions = PpmOptionsForLevel(level);
  // The sample is small: a small model of the level's fallback order gives the same verdict
  // much faster than a trial of orders.
  ppmOptions.heapMb = 4;
  ppmOptions.chooseByTrial = false;
  LzEncoderOptions lzOptions;
  lzOptions.level = level < 1 ? 1 : level > 5 ? 5 : level;
  size_t ppmSize = PpmEntryEncoder::Pack(sample, size, ppmOptions).size();
  size_t lzSize = LzEncoder::Pack(sample, size, lzOptions).size();
  const size_t share = longEntry && LooksLikeX86Code(sample, size) ? PpmShareLongCode : PpmShare;
  return ppmSize * 100 <= lzSize * share;
}

namespace {
class PpmEntryCoder : public EntryCoder {
 public:
  explicit PpmEntryCoder(int level)
      : methodByte(static_cast<uint8_t>(MethodStore + level)), packer(PpmOptionsForLevel(level)) {}
  uint8_t method() const override { return methodByte; }
  uint8_t unpackVersion() const override { return UnpackVersion29; }
  void begin(bool solid, int64_t unpackedSize, int64_t runBytesLeft) override {
    pending.clear();
    packer.setBytesToCode(runBytesLeft, unpackedSize);
    packer.beginEntry(solid, pending);
  }
  void put(const uint8_t* data, size_t size, ByteSink& out) override {
    packer.feed(data, size);
    drain(out);
  }
  void finish(ByteSink& out) override {
    packer.finishEntry();
    drain(out);
  }
  bool keepsState() const override { return true; }
  void setRun(RunContext* run) { packer.run = run; }
  void setProgress(CodingProgress* progress) override { packer.setProgress(progress); }

 private:
  void drain(ByteSink& out) {
    if (!pending.empty()) out.put(pending.data(), pending.size());
    pending.clear();
  }
  uint8_t methodByte;
  PpmEntryEncoder packer;
  std::vector<uint8_t> pending;
};
}  // namespace

std::unique_ptr<EntryCoder> MakePpmEntryCoder(int level, RunContext* run) {
  if (level < 1 || level > 5) return nullptr;
  auto coder = std::make_unique<PpmEntryCoder>(level);
  coder->setRun(run);
  return coder;
}

}  // namespace qiz
