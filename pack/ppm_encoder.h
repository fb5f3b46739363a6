// Writes PPM blocks: the decoder's model driving a range encoder, plus the escape codes the
// Unpacker understands inside a PPM block (literal escape byte, end of entry, switch to an LZ
// block, long repeats).
#pragma once
#include <cstdint>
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
};

// Order and model memory by compression level (1..5): more of both at higher levels.
PpmPackOptions PpmOptionsForLevel(int level);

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
  // those of the entries that follow it (negative: unknown).
  void setBytesToCode(int64_t bytes) { bytesToCode = bytes; }

  uint64_t repeats = 0;  // escape + 4 codes written
  // A model that gets no heap is reported to this run as out of memory; null: beginEntry only
  // fails.
  RunContext* run = nullptr;
  uint64_t runs = 0;     // escape + 5 codes written

  // One entry in one call.
  static std::vector<uint8_t> Pack(const uint8_t* data, size_t size,
                                   const PpmPackOptions& options = PpmPackOptions());

 private:
  void process(bool final);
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
