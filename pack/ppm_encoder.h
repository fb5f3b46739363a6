// Writes PPM blocks: the decoder's model driving a range encoder, plus the escape codes the
// Unpacker understands inside a PPM block (literal escape byte, end of entry, switch to an LZ
// block, long repeats).
#pragma once
#include <cstdint>
#include <vector>

#include "pack/range_encoder.h"
#include "unpack/ppm_model.h"

namespace qiz {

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

 private:
  void closeBlock();
  PpmModel model;
  RangeEncoder coder;
  std::vector<uint8_t>* out = nullptr;
  int escapeSymbol = 2;
  bool open = false;
};

}  // namespace qiz
