#include "unpack/ppm_heap.h"

#include <cassert>

#include "platform/memory.h"

namespace qiz {

namespace {
// For n units (index n - 1), the smallest class holding at least n units.
struct UnitsClassTable {
  uint8_t value[128] = {};
  constexpr UnitsClassTable() {
    uint32_t cls = 0;
    for (uint32_t units = 1; units <= 128; ++units) {
      if (PpmHeap::ClassUnits[cls] < units) ++cls;
      value[units - 1] = static_cast<uint8_t>(cls);
    }
  }
};
constexpr UnitsClassTable UnitsClassValues;
}  // namespace

const uint8_t* const PpmHeap::UnitsClass = UnitsClassValues.value;

PpmHeap::~PpmHeap() { close(); }

bool PpmHeap::open(uint32_t bytes) {
  if (bytes > PpmMaxHeapBytes) bytes = PpmMaxHeapBytes;
  if (heapBase != nullptr && bytes == heapBytes) return true;
  close();
  uint32_t units = bytes / PpmUnitSize;
  // One spare unit past heapLimit: a context may sit right at the limit, and the merge reads the
  // tag just past the last block. Zeroed so that tag never reads as a free block.
  heapBase = static_cast<uint8_t*>(AllocLargeMemory(static_cast<size_t>(units) * PpmUnitSize + PpmUnitSize));
  if (heapBase == nullptr) return false;
  heapBytes = bytes;
  heapLimit = units * PpmUnitSize;
  std::memset(heapBase + heapLimit, 0, PpmUnitSize);
  return true;
}

void PpmHeap::close() {
  if (heapBase != nullptr) FreeLargeMemory(heapBase, static_cast<size_t>(heapLimit) + PpmUnitSize);
  heapBase = nullptr;
  heapBytes = 0;
  heapLimit = 0;
}

void PpmHeap::layout() {
  assert(heapBase != nullptr);
  std::memset(freeLists, 0, sizeof freeLists);
  uint32_t size2 = PpmUnitSize * ((heapBytes / 8 / PpmUnitSize) * 7);
  uint32_t size1 = heapBytes - size2;
  textTop = 0;
  unitsBase = lowFree = textLimit = size1;
  highFree = lowFree + size2;
  mergeCountdown = 0;
}

uint32_t PpmHeap::allocContext() {
  if (highFree != lowFree) return highFree -= PpmUnitSize;
  if (freeLists[0] != 0) return popFree(0);
  return allocRare(0);
}

uint32_t PpmHeap::allocUnits(uint32_t units) {
  assert(units >= 1 && units <= 128);
  uint32_t cls = UnitsClass[units - 1];
  if (freeLists[cls] != 0) return popFree(cls);
  uint32_t size = ClassUnits[cls] * PpmUnitSize;
  if (highFree - lowFree >= size) {
    uint32_t ref = lowFree;
    lowFree += size;
    return ref;
  }
  return allocRare(cls);
}

uint32_t PpmHeap::allocRare(uint32_t cls) {
  if (mergeCountdown == 0) {
    mergeCountdown = 255;
    mergeFreeBlocks();
    if (freeLists[cls] != 0) return popFree(cls);
  }
  for (uint32_t bigger = cls + 1; bigger < PpmClassCount; ++bigger) {
    if (freeLists[bigger] != 0) {
      uint32_t ref = popFree(bigger);
      splitBlock(ref, bigger, cls);
      return ref;
    }
  }
  --mergeCountdown;
  // Last resort: borrow from the top of the text room.
  uint32_t size = ClassUnits[cls] * PpmUnitSize;
  if (textLimit - textTop > size) {
    textLimit -= size;
    unitsBase -= size;
    return unitsBase;
  }
  return 0;
}

void PpmHeap::splitBlock(uint32_t ref, uint32_t oldClass, uint32_t newClass) {
  assert(newClass < oldClass && oldClass < PpmClassCount);
  uint32_t rest = ClassUnits[oldClass] - ClassUnits[newClass];
  uint32_t piece = ref + ClassUnits[newClass] * PpmUnitSize;
  uint32_t cls = UnitsClass[rest - 1];
  if (ClassUnits[cls] != rest) {
    --cls;
    pushFree(piece, cls);
    piece += ClassUnits[cls] * PpmUnitSize;
    rest -= ClassUnits[cls];
  }
  pushFree(piece, UnitsClass[rest - 1]);
}

uint32_t PpmHeap::expandUnits(uint32_t ref, uint32_t units) {
  assert(units >= 1);
  if (units >= 128) return 0;
  uint32_t oldClass = UnitsClass[units - 1];
  if (oldClass == UnitsClass[units]) return ref;
  uint32_t grown = allocUnits(units + 1);
  if (grown != 0) {
    std::memcpy(heapBase + grown, heapBase + ref, units * PpmUnitSize);
    pushFree(ref, oldClass);
  }
  return grown;
}

uint32_t PpmHeap::shrinkUnits(uint32_t ref, uint32_t units, uint32_t newUnits) {
  assert(newUnits >= 1 && newUnits <= units && units <= 128);
  uint32_t oldClass = UnitsClass[units - 1];
  uint32_t newClass = UnitsClass[newUnits - 1];
  if (oldClass == newClass) return ref;
  if (freeLists[newClass] != 0) {
    uint32_t moved = popFree(newClass);
    std::memcpy(heapBase + moved, heapBase + ref, newUnits * PpmUnitSize);
    pushFree(ref, oldClass);
    return moved;
  }
  splitBlock(ref, oldClass, newClass);
  return ref;
}

void PpmHeap::freeUnits(uint32_t ref, uint32_t units) {
  assert(units >= 1 && units <= 128);
  pushFree(ref, UnitsClass[units - 1]);
}

// Joins neighbouring free blocks and sorts the result back into the class lists. A block in the
// ring carries the tag 0xFFFF in its first two bytes and its unit count in the next two. Nothing
// live starts with that tag: a context starts with its state count (at most 256), a state array
// with a symbol and a frequency (never above 128), the gap with the zero written below, and the
// spare unit after the heap is zero.
void PpmHeap::mergeFreeBlocks() {
  if (lowFree != highFree) heapBase[lowFree] = 0;
  ringHeadNext = ringHeadPrev = RingHead;
  for (uint32_t cls = 0; cls < PpmClassCount; ++cls) {
    while (freeLists[cls] != 0) {
      uint32_t block = popFree(cls);
      uint32_t next = ringHeadNext;
      store32(block + 4, next);
      store32(block + 8, RingHead);
      setRingPrev(next, block);
      ringHeadNext = block;
      store16(block, 0xFFFF);
      store16(block + 2, ClassUnits[cls]);
    }
  }
  for (uint32_t block = ringHeadNext; block != RingHead; block = ringNext(block)) {
    for (;;) {
      uint32_t units = load16(block + 2);
      uint32_t after = block + units * PpmUnitSize;
      if (load16(after) != 0xFFFF) break;
      uint32_t afterUnits = load16(after + 2);
      if (units + afterUnits >= 0x10000) break;
      ringRemove(after);
      store16(block + 2, units + afterUnits);
    }
  }
  uint32_t block;
  while ((block = ringHeadNext) != RingHead) {
    ringRemove(block);
    uint32_t units = load16(block + 2);
    for (; units > 128; units -= 128, block += 128 * PpmUnitSize) pushFree(block, PpmClassCount - 1);
    uint32_t cls = UnitsClass[units - 1];
    if (ClassUnits[cls] != units) {
      --cls;
      uint32_t rest = units - ClassUnits[cls];
      pushFree(block + (units - rest) * PpmUnitSize, rest - 1);
    }
    pushFree(block, cls);
  }
}

}  // namespace qiz
