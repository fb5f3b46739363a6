// The PPM model's sub-allocator: one heap carved into 12-byte units, addressed by 32-bit offsets
// from its base in every build. The unit size, the size classes, the free-list order and the merge
// order decide when the heap runs out, and with it when the model restarts, so the encoder and the
// decoder must run this very code.
//
// Layout after each model reset:
//   [0, textTop)              text area: the bytes seen so far, growing upwards
//   [textTop, textLimit)      room left for the text
//   [unitsBase, lowFree)      units cut for state arrays, growing upwards
//   [lowFree, highFree)       the never-used gap
//   [highFree, heapBytes)     contexts, cut downwards one unit at a time
// Offset 0 is the start of the text area and never names an object, so 0 stands for "none".
#pragma once
#include <cassert>
#include <cstdint>
#include <cstring>

namespace qiz {

constexpr uint32_t PpmUnitSize = 12;
constexpr int PpmClassCount = 38;
// The most heap a PPM block may ask for. The fuzz build lowers it (QIZ_PPM_HEAP_LIMIT_MB):
// mutated blocks ask for a new size nearly every time, and under the address sanitizer each
// large heap costs a write of its whole shadow when allocated and again when freed. Every other
// build allows the 256 MB the format can name.
#ifndef QIZ_PPM_HEAP_LIMIT_MB
#define QIZ_PPM_HEAP_LIMIT_MB 256
#endif
constexpr uint32_t PpmMaxHeapBytes = uint32_t(QIZ_PPM_HEAP_LIMIT_MB) << 20;

class PpmHeap {
 public:
  PpmHeap() = default;
  ~PpmHeap();
  PpmHeap(const PpmHeap&) = delete;
  PpmHeap& operator=(const PpmHeap&) = delete;

  // Makes the heap `bytes` long (at most PpmMaxHeapBytes); keeps the current block when the size
  // is unchanged. False when the block cannot be allocated (the owner reports it as out of
  // memory); the heap is then closed.
  bool open(uint32_t bytes);
  // Frees the heap; heapBytes becomes 0.
  void close();
  bool isOpen() const { return heapBase != nullptr; }

  // Empties the free lists and lays the areas out afresh (the model is rebuilt after this).
  void layout();

  // Each allocation returns an offset, or 0 when the heap is exhausted.
  uint32_t allocContext();
  uint32_t allocUnits(uint32_t units);
  // Grows a block of `units` units by one; the data moves when the size class changes.
  uint32_t expandUnits(uint32_t ref, uint32_t units);
  // Shrinks a block from `units` to `newUnits` units; never fails.
  uint32_t shrinkUnits(uint32_t ref, uint32_t units, uint32_t newUnits);
  void freeUnits(uint32_t ref, uint32_t units);

  // Blocks are 1 to 128 units (the largest size class).
  static uint32_t ClassOf(uint32_t units) {
    assert(units >= 1 && units <= ClassUnits[PpmClassCount - 1]);
    return UnitsClass[units - 1];
  }

  // The smallest heap whose layout would hold what the model has claimed since its last reset:
  // its text within the text area (an eighth of the heap, see layout) and its units, free ones
  // included, within the rest.
  uint64_t bytesNeeded() const {
    const uint64_t text = textTop;
    const uint64_t units = uint64_t(lowFree - unitsBase) + (heapBytes - highFree);
    const uint64_t forText = text * 8, forUnits = units * 8 / 7 + PpmUnitSize, forBoth = text + units;
    return forText > forUnits ? (forText > forBoth ? forText : forBoth) : (forUnits > forBoth ? forUnits : forBoth);
  }

  uint8_t* at(uint32_t ref) const { return heapBase + ref; }
  // Asks the processor to start loading the unit at `ref` (a hint only; references outside the
  // heap are left alone). The model walks contexts scattered over the whole heap, so each one
  // is a cache miss; starting the next miss while the current one is handled hides part of it.
  void prefetch(uint32_t ref) const {
#if defined(__GNUC__)
    if (ref <= heapLimit) __builtin_prefetch(heapBase + ref);
#else
    (void)ref;
#endif
  }
  uint16_t load16(uint32_t ref) const {
    uint16_t v;
    std::memcpy(&v, heapBase + ref, 2);
    return v;
  }
  uint32_t load32(uint32_t ref) const {
    uint32_t v;
    std::memcpy(&v, heapBase + ref, 4);
    return v;
  }
  void store16(uint32_t ref, uint32_t v) {
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(heapBase + ref, &w, 2);
  }
  void store32(uint32_t ref, uint32_t v) { std::memcpy(heapBase + ref, &v, 4); }

  uint32_t heapBytes = 0;   // requested size; 0 = no heap
  uint8_t* heapBase = nullptr;
  uint32_t heapLimit = 0;   // (heapBytes / 12) * 12; one spare unit follows it in memory
  uint32_t textTop = 0;
  uint32_t textLimit = 0;
  uint32_t unitsBase = 0;
  uint32_t lowFree = 0;
  uint32_t highFree = 0;
  uint8_t mergeCountdown = 0;
  uint32_t freeLists[PpmClassCount] = {};

  static constexpr uint8_t ClassUnits[PpmClassCount] = {
      1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24, 28,  32,  36,  40,  44,  48,  52,
      56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
  static const uint8_t* const UnitsClass;

 private:
  void pushFree(uint32_t ref, uint32_t cls) {
    store32(ref, freeLists[cls]);
    freeLists[cls] = ref;
  }
  uint32_t popFree(uint32_t cls) {
    uint32_t ref = freeLists[cls];
    freeLists[cls] = load32(ref);
    return ref;
  }
  uint32_t allocRare(uint32_t cls);
  void splitBlock(uint32_t ref, uint32_t oldClass, uint32_t newClass);
  void mergeFreeBlocks();

  // The merge ring lives in the free blocks themselves; its head is outside the heap.
  static constexpr uint32_t RingHead = 0xFFFFFFFFu;
  uint32_t ringNext(uint32_t ref) const { return ref == RingHead ? ringHeadNext : load32(ref + 4); }
  uint32_t ringPrev(uint32_t ref) const { return ref == RingHead ? ringHeadPrev : load32(ref + 8); }
  void setRingNext(uint32_t ref, uint32_t v) {
    if (ref == RingHead) ringHeadNext = v; else store32(ref + 4, v);
  }
  void setRingPrev(uint32_t ref, uint32_t v) {
    if (ref == RingHead) ringHeadPrev = v; else store32(ref + 8, v);
  }
  void ringRemove(uint32_t ref) {
    uint32_t next = ringNext(ref), prev = ringPrev(ref);
    setRingNext(prev, next);
    setRingPrev(next, prev);
  }
  uint32_t ringHeadNext = RingHead;
  uint32_t ringHeadPrev = RingHead;
};

}  // namespace qiz
