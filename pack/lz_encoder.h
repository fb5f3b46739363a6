// The LZ compressor: turns the bytes of one entry (or of a solid run of entries) into the
// packed stream of unpack version 29 that the Unpacker decodes.
//
// The stream is a sequence of blocks; a block is a set of Huffman tables followed by the
// symbols coded with them. Blocks end with the end-of-block code, which either announces the
// next block's tables or ends the entry. Before compression, stretches of the input that look
// like x86 code or fixed-width records are transformed, and a filter record in the stream tells
// the decoder which program undoes the transform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/filter_programs.h"
#include "pack/huff_encoder.h"
#include "pack/match_finder.h"

namespace qiz {

// x86 call (E8) and jump (E9) opcodes in a stretch, and how many of them are followed by a
// displacement whose top byte is 00 or FF (a near target, as in real code). A call's
// displacement is skipped; a jump's is not, as the x86 filter treats them.
struct X86Opcodes {
  uint32_t calls = 0, nearCalls = 0, jumps = 0, nearJumps = 0;
};
X86Opcodes CountX86Opcodes(const uint8_t* p, size_t n);

// Whether a stretch looks like x86 machine code: enough near calls, and most calls near.
bool LooksLikeX86Code(const uint8_t* p, size_t n);

struct LzEncoderOptions {
  int level = 3;             // 1 (fastest) .. 5 (best)
  bool useFilters = true;    // apply the E8/E8E9 and delta transforms where the content fits
};

// Alphabet sizes and the layout of the 404 code lengths of an LZ block.
constexpr int MainSymbols = 299;
constexpr int DistSymbols = 60;
constexpr int LowDistSymbols = 17;
constexpr int RepLengthSymbols = 28;
constexpr int BitLengthSymbols = 20;
constexpr int TableLengths = MainSymbols + DistSymbols + LowDistSymbols + RepLengthSymbols;

// One decision of the parser, already in the decoder's terms.
struct LzToken {
  enum Kind : uint8_t { Literal, Match, Repeat, OldDistance, ShortDistance, Filter };
  Kind kind;
  uint8_t aux;        // Literal: the byte; OldDistance: history slot 0..3; Filter: record index
  uint16_t length;    // Match, OldDistance, ShortDistance: bytes copied
  uint32_t distance;  // Match, ShortDistance: distance
};

// What the compressor emitted since it was built: for tests and the benchmark.
struct LzStats {
  uint64_t literals = 0, matches = 0, repeats = 0, oldDistances = 0, shortDistances = 0;
  uint64_t lowDistRepeats = 0;  // repeat codes of the low-distance alphabet
  uint64_t filters = 0;         // filter records
  uint64_t blocks = 0, keptTables = 0;
  uint64_t tableBits = 0;       // block headers and code-length tables, alignment included
};

struct LzPrices;

class LzEncoder {
 public:
  explicit LzEncoder(const LzEncoderOptions& options = LzEncoderOptions());
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // Starts an entry. A solid entry continues the history and coder state of the previous one,
  // so it must be decoded right after it by the same Unpacker; otherwise everything is reset.
  void beginEntry(bool solid);
  // Forgets the history and coder state between entries, as the decoder does at a non-solid
  // entry (beginEntry(false) does this itself).
  void startOver();
  // Adds bytes of the entry; may be called any number of times.
  void feed(const uint8_t* data, size_t size);
  // Compresses what is left and writes the end-of-entry code.
  void finishEntry();
  // Between entries of a solid run: `size` bytes that another coder (PPM) put into the
  // decoder's window after the last entry. They become history that later matches may copy
  // from; the coder state the decoder keeps across such stretches (distances, tables, filters)
  // is unchanged.
  void addHistory(const uint8_t* data, size_t size);
  // Packed bytes produced so far and not yet taken (all of them after finishEntry).
  std::vector<uint8_t> takePacked();
  // Told the entry's bytes parsed so far, about every 64 KB and at finishEntry (null: nobody).
  void setProgress(CodingProgress* progress) { progress_ = progress; }

  const LzStats& stats() const { return stats_; }

  // One entry in one call.
  static std::vector<uint8_t> Pack(const uint8_t* data, size_t size,
                                   const LzEncoderOptions& options = LzEncoderOptions());

 private:
  struct FilterRecord {
    uint32_t pos;  // buffer position of the block start
    uint32_t length;
    FilterKind kind;
    uint8_t channels;
  };

  void process(bool final);
  void analyse(bool final);
  void parse(uint32_t end, bool final);
  void parseOptimal(uint32_t end, bool final);
  void optimizeRange(uint32_t start, uint32_t stop, uint32_t dataEnd);
  uint32_t findPath(uint32_t start, uint32_t n, const LzPrices& prices);
  void emitToken(const LzToken& token);
  void slideBuffer();
  void emitLiteral(uint8_t b);
  void emitMatch(uint32_t length, uint32_t distance);
  void emitFilter(const FilterRecord& record);
  void flushBlock(bool lastOfEntry);
  void writeBlock(size_t count, bool lastOfEntry);
  void splitBlocks(bool final);
  void writeFilterRecord(const FilterRecord& record);
  int evaluate(uint32_t pos, uint32_t avail, uint32_t hashLen, uint32_t hashDist, uint32_t shortDist,
               uint32_t& length, uint32_t& distance) const;
  void insertUpTo(uint32_t pos);
  // Tells progress_ how far the parse has come and sets the next position to tell it at.
  void reportProgress();

  LzEncoderOptions options_;
  uint32_t blockTokens_;
  uint32_t lazyDepth_;
  uint32_t niceLength_;
  int passes_;                // optimal parsing: parses per range, each priced by the last
  uint32_t rangeBytes_;       // optimal parsing: bytes per range (and per block)
  std::unique_ptr<MatchFinder> finder_;      // levels that parse greedily or lazily
  std::unique_ptr<TreeMatchFinder> tree_;    // levels that parse optimally
  std::unique_ptr<LzEncoder> trial_;         // level 1 without filters, for filter trials

  // History and pending input. Positions are indices into buf_.
  std::vector<uint8_t> buf_;
  uint32_t bufEnd_ = 0;
  uint32_t parsePos_ = 0;
  uint32_t insertedEnd_ = 0;   // positions below this are in the match finder
  uint32_t analysedEnd_ = 0;   // filters are decided (and applied) below this
  uint32_t historyStart_ = 0;   // the decoder's history starts here: 0 or a non-solid entry's start
  int64_t entryOrigin_ = 0;    // buffer position of the entry's first byte (negative once slid out)
  bool entryOpen_ = false;
  std::vector<FilterRecord> records_;   // decided, not yet emitted
  size_t nextRecord_ = 0;

  // The decoder's state as the emitted symbols leave it.
  uint32_t distHistory_[4] = {};
  uint32_t prevDistance_ = 0, prevLength_ = 0;
  uint8_t oldLengths_[TableLengths] = {};
  std::vector<FilterKind> definedFilters_;
  std::vector<uint32_t> oldFilterLengths_;
  uint32_t lastFilter_ = 0;

  // Optimal parser: matches of every position of the range, the path search's nodes, and the
  // symbol statistics of the last range, which price the first parse of the next.
  std::vector<MatchCandidate> matches_;
  std::vector<uint32_t> matchIndex_;   // per position: first entry in matches_ (n + 1 entries)
  std::vector<uint32_t> shortDist_;
  struct PathNode {
    uint32_t cost;
    uint32_t from;
    LzToken token;
    // Arrival by more than one symbol: `token`, then with ChainLiteral one literal, then
    // `tail`, an old distance code.
    enum Chain : uint8_t { ChainNone, ChainLiteral, ChainDirect } chained;
    LzToken tail;
    uint32_t hist[4];  // distance history on arrival, valid once the node is expanded
    uint32_t prevLength;
  };
  std::vector<PathNode> nodes_;
  std::vector<LzToken> path_;
  std::vector<LzToken> bestPath_;
  int refinePasses_ = 2;               // parses priced by real code lengths (kept when smaller)
  std::vector<uint32_t> lastFreq_;     // empty until a range was parsed in this entry run
  std::vector<size_t> segmentEnds_;    // token counts at which parsed ranges end, not yet written

  std::vector<LzToken> tokens_;
  std::vector<FilterRecord> tokenRecords_;
  BitWriter out_;
  LzStats stats_;

  CodingProgress* progress_ = nullptr;
  uint32_t progressAt_ = UINT32_MAX;  // buffer position at which the parse next reports
};

// The archive writer's coder for levels 1..5: entries of unpack version 29, method 0x30 + level.
// MakeEntryCoder picks it when PackOptions::method asks for LZ or the choice per entry does.
std::unique_ptr<EntryCoder> MakeLzEntryCoder(int level);

}  // namespace qiz
