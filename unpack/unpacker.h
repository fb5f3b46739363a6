// The decoder of one archive entry: LZ blocks over a 4 MB sliding window (and PPM blocks),
// with filter records that transform stretches of the output before it is written. One
// Unpacker serves a run of entries; in a solid archive it carries its state across them.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "unpack/bit_reader.h"
#include "unpack/filter_vm.h"
#include "unpack/filters.h"
#include "unpack/huff_table.h"
#include "unpack/ppm_model.h"
#include "unpack/unpack_io.h"

namespace qiz {

constexpr uint32_t WindowSize = 0x400000;
constexpr uint32_t WindowMask = WindowSize - 1;

constexpr uint32_t MainTableSize = 299;
constexpr uint32_t DistTableSize = 60;
constexpr uint32_t LowDistTableSize = 17;
constexpr uint32_t RepLengthTableSize = 28;
constexpr uint32_t BitLengthTableSize = 20;
constexpr uint32_t TableLengthsSize =
    MainTableSize + DistTableSize + LowDistTableSize + RepLengthTableSize;  // 404

enum BlockKind : int32_t { BlockLz = 0, BlockPpm = 1 };

class Unpacker final : public BitReader, public PpmByteSource {
 public:
  explicit Unpacker(UnpackIo& io);
  ~Unpacker();
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // Allocates the window and starts a run: the filters' work meter starts from its reserve.
  // False when the allocation fails.
  bool init();

  // Decodes one entry of `destSize` bytes. Versions 29 and 36 are decoded; any other version
  // writes nothing. Returns the bytes delivered to the output (at most destSize) and whether the
  // stream ended at its end mark; the caller judges the entry by that size and the CRC.
  DecodeResult unpack(int version, bool solid);

  // Byte source of the PPM range decoder: the next input byte, 0 past the valid data.
  uint8_t getChar() override;

  // True when the last entry was stopped because it passed one of the decoder's resource
  // limits (filters.h): damaged data, whatever the bytes written so far look like.
  bool stoppedAtLimit() const { return limitPassed; }
  const FilterWork& filterWork() const { return work; }
  size_t programsKept() const { return filters.size(); }
  size_t pendingCount() const { return pendingFilters.size() - pendingHoles; }

  int64_t destSize = 0;
  // The filters' work reserve of a run (see filters.h). A caller that runs many small decoders
  // over one archive (service blocks) hands each what is left of one shared reserve.
  int64_t workReserve = FilterWorkReserve;
  // Bytes the last entry produced, counted past destSize too (the decoding stops there).
  int64_t producedSize() const { return writtenSize; }

 private:
  void resetState(bool solid);
  bool refillInput();
  bool readHuffTables();
  bool readBlockEnd();
  void decodeLoop();
  bool decodeLzRun();
  void copyMatch(uint32_t length, uint32_t distance);
  void flushWindow();
  void writeRange(uint32_t start, uint32_t end);
  void writeData(const uint8_t* data, uint32_t size);

  // PPM blocks (see ppm hooks in unpacker.cpp).
  bool startPpmBlock();
  int32_t decodePpmSymbol();
  bool decodePpmStep();

  // Filters (filters.cpp).
  bool readFilterLz();
  bool readFilterPpm();
  bool addFilter(uint32_t first, const uint8_t* record, uint32_t size);
  void clearFilters();
  bool runFilter(FilterEntry& entry);
  void addPending(std::unique_ptr<FilterEntry> instance);
  bool spendFilterWork(int64_t units);
  int64_t filterWorkLeft() const;
  bool stopAtLimit();

  UnpackIo& io;
  PpmModel ppm;
  int32_t ppmEscape = 2;
  FilterVm vm;
  std::vector<std::unique_ptr<FilterEntry>> filters;
  std::vector<std::unique_ptr<FilterEntry>> pendingFilters;
  size_t pendingHoles = 0;  // null places in pendingFilters, left by filters that ran
  FilterWork work;
  bool limitPassed = false;
  std::vector<uint32_t> oldFilterLengths;
  uint32_t lastFilter = 0;
  std::vector<uint8_t> recordBytes;
  BitReader recordInput;

  bool tablesLoaded = false;
  HuffTable mainTable, distTable, lowDistTable, repLengthTable, bitLengthTable;
  uint32_t distHistory[4] = {};
  uint32_t prevDistance = 0;
  uint32_t prevLength = 0;
  uint32_t windowPos = 0;
  uint32_t writtenPos = 0;
  int32_t readTop = 0;
  int32_t readBorder = 0;
  uint8_t oldLengths[TableLengthsSize] = {};
  int32_t blockKind = BlockLz;
  uint8_t* window = nullptr;
  int64_t writtenSize = 0;
  int32_t lastLowDist = 0;
  int32_t lowDistRepeat = 0;
  bool streamEnded = false;  // the entry's end mark was read
  bool outputFailed = false;  // the output refused a block: decoding stops
};

}  // namespace qiz
