// The context model of PPM blocks: order-n contexts with their symbol statistics, secondary escape
// estimation and binary contexts, all kept in one PpmHeap. The decoder (decodeSymbol) and the
// encoder in pack/ drive the same symbol coding steps (ppm_symbol_coding.h) with their own range
// coder, so both evolve identical models.
//
// Heap objects, addressed by 32-bit offsets:
//   state (6 bytes):   symbol u8, freq u8, child u32 (context, text position, or 0)
//   context (1 unit):  stateCount u16, then either the only state (6 bytes) or freqSum u16 and
//                      states u32 (array of stateCount states), then parent u32
#pragma once
#include <cstdint>
#include <cstring>

#include "unpack/ppm_heap.h"
#include "unpack/range_decoder.h"
#include "unpack/unpack_io.h"

namespace qiz {

struct SeeContext {
  uint16_t total;
  uint8_t shift;
  uint8_t countdown;

  // Current escape estimate; the running total decays by what it hands out.
  uint32_t mean() {
    uint32_t r = total >> shift;
    total = static_cast<uint16_t>(total - r);
    return r + (r == 0);
  }
  void update() {
    if (shift < 7 && --countdown == 0) {
      total = static_cast<uint16_t>(total * 2);
      countdown = static_cast<uint8_t>(3 << shift);
      ++shift;
    }
  }
};

// The model's own fields never live in its heap. Telling the compiler so (a restrict-qualified
// `this`) lets it keep fields such as the heap base in registers across stores into heap
// objects, which it otherwise must assume may overwrite them. Clang accepts the qualifier only
// when every member function called through `this` carries it too, so it is GCC's alone.
#if defined(__GNUC__) && !defined(__clang__)
#define QIZ_PPM_RESTRICT __restrict__
#else
#define QIZ_PPM_RESTRICT
#endif

// The per-symbol coding steps are inlined into codeSymbol: left to itself the compiler keeps
// some of them as calls in the decoder's instantiation.
#if defined(__GNUC__)
#define QIZ_PPM_INLINE __attribute__((always_inline)) inline
#else
#define QIZ_PPM_INLINE inline
#endif

constexpr int PpmMinOrder = 2;
constexpr int PpmMaxOrder = 64;

class PpmModel {
 public:
  PpmModel() = default;
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a block's parameters from `source` and starts the range decoder there. A reset block
  // opens a new model (order, heap size); otherwise the previous model continues. Sets `escape`
  // when the block names one. Fails for order 1 (and frees the heap) or a continuation without a
  // model.
  bool startBlock(PpmByteSource& source, int32_t& escape);
  // Next byte of the block, or -1 when the stream is damaged.
  int decodeSymbol();

  // Opens a fresh model of the given order (2..64) on a heap of `heapBytes`; used by the encoder.
  bool openModel(int order, uint32_t heapBytes);
  bool hasModel() const { return heap.isOpen() && curContext != 0; }
  void freeModel();

  // One coding step for either direction; see ppm_symbol_coding.h. Returns the symbol or -1.
  template <class Coder>
  int codeSymbol(Coder& coder) QIZ_PPM_RESTRICT;

  int order() const { return static_cast<int>(orderLimit); }
  uint32_t heapBytes() const { return heap.heapBytes; }
  // See PpmHeap::bytesNeeded; 0 without a heap.
  uint64_t heapBytesNeeded() const { return heap.isOpen() ? heap.bytesNeeded() : 0; }
  // Number of times the heap ran out and the model started over since it was opened.
  uint32_t restartCount = 0;

 private:
  // Field access on heap objects.
  uint8_t symbolOf(uint32_t state) const { return heap.heapBase[state]; }
  uint32_t freqOf(uint32_t state) const { return heap.heapBase[state + 1]; }
  void setFreq(uint32_t state, uint32_t freq) { heap.heapBase[state + 1] = static_cast<uint8_t>(freq); }
  uint32_t childOf(uint32_t state) const { return heap.load32(state + 2); }
  void setChild(uint32_t state, uint32_t child) { heap.store32(state + 2, child); }
  void setState(uint32_t state, uint8_t symbol, uint32_t freq, uint32_t child) {
    heap.heapBase[state] = symbol;
    heap.heapBase[state + 1] = static_cast<uint8_t>(freq);
    heap.store32(state + 2, child);
  }
  void copyState(uint32_t to, uint32_t from) { std::memmove(heap.heapBase + to, heap.heapBase + from, 6); }
  void swapStates(uint32_t a, uint32_t b) {
    uint8_t t[6];
    std::memcpy(t, heap.heapBase + a, 6);
    std::memcpy(heap.heapBase + a, heap.heapBase + b, 6);
    std::memcpy(heap.heapBase + b, t, 6);
  }
  uint32_t stateCountOf(uint32_t ctx) const { return heap.load16(ctx); }
  void setStateCount(uint32_t ctx, uint32_t n) { heap.store16(ctx, n); }
  uint32_t freqSumOf(uint32_t ctx) const { return heap.load16(ctx + 2); }
  void setFreqSum(uint32_t ctx, uint32_t sum) { heap.store16(ctx + 2, sum); }
  uint32_t statesOf(uint32_t ctx) const { return heap.load32(ctx + 4); }
  void setStates(uint32_t ctx, uint32_t states) { heap.store32(ctx + 4, states); }
  uint32_t parentOf(uint32_t ctx) const { return heap.load32(ctx + 8); }
  void setParent(uint32_t ctx, uint32_t parent) { heap.store32(ctx + 8, parent); }
  static uint32_t SingleOf(uint32_t ctx) { return ctx + 2; }

  // A context reference is usable when it lies above the text and its unit fits the heap.
  bool isLiveContext(uint32_t ctx) const { return ctx > heap.textTop && ctx <= heap.heapLimit; }
  bool isLiveStates(uint32_t states, uint32_t count) const {
    return states > heap.textTop && states <= heap.heapLimit &&
           count * 6 <= heap.heapLimit + PpmUnitSize - states;
  }
  // The state of `symbol` in a multi-state context, or 0.
  uint32_t findState(uint32_t ctx, uint8_t symbol) const;

  void initModel(int order);
  void resetModel();
  void restart();
  void clearMask() {
    maskTag = 1;
    std::memset(symbolMask, 0, sizeof symbolMask);
  }

  template <class Coder>
  QIZ_PPM_INLINE bool codeInMultiContext(Coder& coder) QIZ_PPM_RESTRICT;
  template <class Coder>
  QIZ_PPM_INLINE bool codeInBinaryContext(Coder& coder) QIZ_PPM_RESTRICT;
  template <class Coder>
  bool codeAfterEscape(Coder& coder) QIZ_PPM_RESTRICT;

  void halveCounts() QIZ_PPM_RESTRICT;
  void updateAfterSymbol() QIZ_PPM_RESTRICT;
  uint32_t buildSuccessors(bool skip, uint32_t p1) QIZ_PPM_RESTRICT;

  SeeContext seeTable[25][16] = {};
  SeeContext seeDummy = {};
  uint32_t curContext = 0;
  uint32_t topContext = 0;
  uint32_t found = 0;
  uint32_t maskedCount = 0;
  uint32_t escInit = 0;
  uint32_t orderDrop = 0;
  uint32_t orderLimit = 0;
  int32_t runCount = 0;
  int32_t runInit = 0;
  uint8_t symbolMask[256] = {};
  uint8_t countClass[256] = {};
  uint8_t binCountClass[256] = {};
  uint8_t highSymbolFlag[256] = {};
  uint8_t maskTag = 0;
  uint8_t lastHit = 0;
  uint8_t highBits = 0;
  uint16_t binProb[128][64] = {};
  RangeDecoder decoder;
  PpmHeap heap;
  // Unmasked states gathered after an escape.
  uint32_t collected[256] = {};

 public:
  // The last model opened could not have its heap (out of memory, not damaged data). Kept last
  // in the object so that the fields the coder works on keep their places.
  bool heapUnavailable = false;
};

}  // namespace qiz

#include "unpack/ppm_symbol_coding.h"
