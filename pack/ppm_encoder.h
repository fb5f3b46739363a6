// Writes PPM blocks: the decoder's model driving a range encoder, plus the escape codes the
// Unpacker understands inside a PPM block (literal escape byte, end of entry, switch to an LZ
// block, long repeats).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/range_encoder.h"
#include "unpack/ppm_model.h"

namespace qiz {

struct RunContext;

// Orders a parameter byte can express: 2..16, then 19, 22, ..., 64.
int PpmNearestOrder(int order);

class PpmEncoder {
 public:
  // Starts a block at the end of `out` (which must be at a byte boundary of the packed stream).
  // With `reset` a fresh model of `order` on a heap of `heapMb` MB (1..256) is opened; otherwise
  // the current model continues and must exist. `escape` >= 0 names a new escape symbol.
  bool startBlock(std::vector<uint8_t>& out, bool reset, int order, uint32_t heapMb, int escape);

  // A byte of output; the escape symbol goes out as escape + 1.
  void putByte(uint8_t c);
  // Repeats the last byte `length` (4..259) more times: escape + 5.
  void putRun(uint32_t length);
  // Copies `length` (32..287) bytes from `distance` (2..0x1000001) back: escape + 4.
  void putMatch(uint32_t distance, uint32_t length);
  // Ends the entry (escape + 2) or switches to an LZ block (escape + 0); both close the block,
  // and the next block starts on the byte that follows.
  void endEntry();
  void switchToLz();

  // One symbol of the model, no escaping.
  void putSymbol(uint8_t symbol);

  bool hasModel() const { return model.hasModel(); }
  int escape() const { return escapeSymbol; }
  uint32_t restartCount() const { return model.restartCount; }
  // The last model opened got no heap.
  bool heapUnavailable() const { return model.heapUnavailable; }
  // Heap the model would have needed for what it holds since its last reset.
  uint64_t heapBytesNeeded() const { return model.heapBytesNeeded(); }

 private:
  void closeBlock();
  PpmModel model;
  RangeEncoder coder;
  std::vector<uint8_t>* out = nullptr;
  int escapeSymbol = 2;
  bool open = false;
};

}  // namespace qiz

namespace qiz {

// How an entry is coded in PPM blocks.
struct PpmPackOptions {
  int order = 6;
  uint32_t heapMb = 16;
  uint32_t minRepeat = 64;  // shortest earlier stretch sent as a long repeat (escape + 4); 0: never
  uint32_t minRun = 32;     // shortest run of one byte sent as escape + 5; 0: never
  // Each new model takes its order and heap from a trial on the first bytes it codes (see
  // PpmEntryEncoder); `order` is then unused and `heapMb` is the most memory it may declare.
  bool chooseByTrial = false;
};

// Order and model memory by compression level (1..5): more of both at higher levels; level 5
// chooses them by trial.
PpmPackOptions PpmOptionsForLevel(int level);
// The same levels with a fixed order and heap at every one (order 8 and 64 MB at level 5).
PpmPackOptions PpmFixedOptionsForLevel(int level);

// The trial that opens a model when PpmPackOptions::chooseByTrial is set. The first
// PpmTrialSample bytes of the entry (all of a shorter one) are packed the way the entry itself
// will be, on a heap of PpmTrialHeapMb, with orders of PpmTrialOrders: first the one at
// PpmTrialStart and the next higher; then on up while each higher order packs smaller, or down
// while each lower one does (the sizes over the orders fall to one lowest point and rise after
// it). The smallest result wins, but a higher order decodes slower (each byte walks more
// contexts over a larger heap), so it must pack the sample PpmTrialGainPerMille smaller than
// the lower one to be taken. On 7.5 MB of documentation orders 8, 12 and 16 pack to 703, 685
// and 680 KB and decode in 0.47, 0.52 and 0.61 s: the 0.8 % of 16 over 12 is not worth 17 %
// more decoding time, the 2.6 % of 12 over 8 is worth 11 %. On 2.4 MB of the same kind the
// step to 16 gains 1.3 % and is taken. Starting at 16 the walk tries three or four orders on
// text, more only on data that wants low orders.
//
// The heap follows what the winner needed on the sample (PpmHeap::bytesNeeded), per sample
// byte, times the bytes the model will code (setBytesToCode: the entry's, or what is left of a
// solid run; the sample alone when unknown), rounded up to whole MB and kept within
// 1..heapMb. The need per byte falls as a model fills, so this errs on the large side for long
// inputs, where the cap bounds it, and is exact for an input no longer than the sample.
//
// Cost: the sample coded once per order tried, per new model (each entry of a plain archive,
// once for a solid run).
constexpr size_t PpmTrialSample = size_t(512) << 10;
constexpr int PpmTrialOrders[] = {4, 6, 8, 12, 16, 22, 31};  // orders a block can name
constexpr size_t PpmTrialStart = 4;                           // order 16
constexpr uint32_t PpmTrialHeapMb = 64;
constexpr size_t PpmTrialGainPerMille = 5;
// A model that will code fewer bytes than this (a small entry of a plain archive, a short solid
// run) takes order PpmSmallModelOrder without a walk: the walk would cost several times its
// coding (in a plain archive of 767 documents of 10 KB on average, seven times the CPU for
// 1.3 % less). The one pass at that order still measures the heap.
//
// A solid run's first entries may be too small to sample (a few READMEs before a manual): a
// need per byte measured on a few KB is that of a young model, several times what the run
// needs. A model opened on a sample shorter than PpmTrialSmall, with more than that still to
// come in the run, is therefore provisional: its heap is sized for PpmTrialSmall bytes, and at
// the first entry boundary where its bytes and the next entry's reach PpmTrialSmall a new model
// is opened by a trial on both (beginEntry).
constexpr uint64_t PpmTrialSmall = uint64_t(64) << 10;
constexpr int PpmSmallModelOrder = 8;

// What a trial chose for one model.
struct PpmTrialChoice {
  int order = 0;
  uint32_t heapMb = 0;
};

// Codes whole entries as PPM blocks: bytes through the model, long repeats of earlier output
// and long runs through the escape codes, and the end-of-entry code. In a solid run the next
// entry continues the model in a continuation block (the Unpacker reads a block header at the
// start of every entry that follows a PPM-only entry).
class PpmEntryEncoder {
 public:
  explicit PpmEntryEncoder(const PpmPackOptions& options = PpmPackOptions());

  // Starts an entry whose packed bytes are appended to `out`; `solid` keeps the model and the
  // decoder window of the previous entry.
  bool beginEntry(bool solid, std::vector<uint8_t>& out);
  void feed(const uint8_t* data, size_t size);
  // Codes what is left and the end-of-entry code.
  void finishEntry();
  // Drops the history that long repeats may copy from: for a solid entry that follows bytes
  // another coder wrote into the decoder's window, which this coder has not seen.
  void forgetHistory();
  // Told the entry's bytes coded so far after every feed and at finishEntry (null: nobody).
  void setProgress(CodingProgress* progressTo) { progress = progressTo; }
  // The bytes a model opened by the next beginEntry may code: the entry's and, in a solid run,
  // those of the entries that follow it (negative: unknown). A trial sizes the heap by it.
  // `entryBytes`: the next entry's own size (negative: unknown).
  void setBytesToCode(int64_t bytes, int64_t entryBytes = -1) {
    bytesToCode = bytes;
    nextEntryBytes = entryBytes;
  }
  // What the last trial chose (order 0: no trial has run).
  PpmTrialChoice lastTrial() const { return trialChoice; }
  // Times the current model ran out of heap and started over since it was opened.
  uint32_t modelRestarts() const { return encoder.restartCount(); }

  uint64_t repeats = 0;  // escape + 4 codes written
  // A model that gets no heap is reported to this run as out of memory; null: beginEntry only
  // fails.
  RunContext* run = nullptr;
  uint64_t runs = 0;     // escape + 5 codes written

  // One entry in one call.
  static std::vector<uint8_t> Pack(const uint8_t* data, size_t size,
                                   const PpmPackOptions& options = PpmPackOptions());

 private:
  // Codes the waiting bytes, keeping a lookahead unless `final`; stops at index `stopAt` of buf
  // (a repeat or run may pass it).
  void process(bool final, size_t stopAt = SIZE_MAX);
  // Codes the bytes held for the trial in pieces, reporting progress after each.
  void codeHeld();
  // Runs the trial on the held sample and opens the model it chooses.
  void chooseModel();
  // Packs the sample with `order` in the trial coder: packed size and heap needed (0, 0 when
  // the trial model gets no heap).
  void tryOrder(int order, const uint8_t* sample, size_t size, size_t* packedSize, uint64_t* needed);
  void insert(size_t i);
  uint32_t hashAt(size_t i) const;
  void reportProgress();

  PpmPackOptions options;
  PpmEncoder encoder;
  // History (at most one window back from the coding position) and the bytes not coded yet.
  std::vector<uint8_t> buf;
  size_t pos = 0;           // next byte to code, index into buf
  int64_t bufOrigin = 0;    // stream position of buf[0]
  int64_t validFrom = 0;    // earliest stream position the decoder's window holds for this entry
  std::vector<int64_t> head;  // last stream position per hash of 8 bytes, -1 when none
  int64_t entryFrom = 0;    // stream position of the entry's first byte
  CodingProgress* progress = nullptr;
  int64_t bytesToCode = -1;  // see setBytesToCode
  int64_t nextEntryBytes = -1;
  // Reports never fall below this: the trial counts its passes over the sample as progress
  // (see chooseModel), and the coding that follows catches up from the start of the entry.
  uint64_t progressFloor = 0;
  // A new model waits for its trial: the entry's bytes are held, none coded, until the sample
  // is complete or the entry ends.
  bool awaitingTrial = false;
  // The model could not be opened: the entry's bytes are dropped (the run has been told).
  bool failed = false;
  std::vector<uint8_t>* pendingOut = nullptr;  // where the block waiting for its trial goes
  int64_t entryBytesToCode = -1;               // bytesToCode of the entry being coded
  int64_t trialFrom = 0;     // stream position of the trial's sample
  int64_t modelFrom = 0;     // stream position where the current model was opened by a trial
  uint64_t modelSample = 0;  // bytes of that trial's sample
  PpmTrialChoice trialChoice;
  // Packs the trial samples; kept so its tables and heap are set up once.
  std::unique_ptr<PpmEntryEncoder> trial;
  // Passes over the sample the current trial has made, for its progress reports.
  uint64_t trialPasses = 0;
};

// Whether an entry beginning with `sample` should go to PPM rather than LZ at `level`. Both
// pack the sample, and PPM must come out at most PpmShare percent of LZ's size: it decodes
// about ten times slower than LZ, which pays on text (PPM 15-25 % smaller) but not for the few
// percent it gains on mixed data. `longEntry`: the entry runs well past the sample; on x86 code
// PPM then needs a wide lead (PpmShareLongCode), because LZ with the x86 transform gains on it
// as its window fills (on the DLLs of our corpus PPM leads by 1-6 % on the first 64 KB and
// trails by about 12 % over the whole file). Text usually goes to PPM; binaries, media and
// already packed data to LZ.
constexpr size_t PpmShare = 92;
constexpr size_t PpmShareLongCode = 85;
bool PreferPpm(const uint8_t* sample, size_t size, int level, bool longEntry = false);

// The archive writer's coder that packs every entry in PPM blocks (levels 1..5, method
// 0x30 + level, unpack version 29). In a solid archive each entry continues the model.
std::unique_ptr<EntryCoder> MakePpmEntryCoder(int level, RunContext* run = nullptr);

}  // namespace qiz
