#include <windows.h>

#include "platform/memory.h"

namespace qiz {

// Large pages need a privilege that installers do not hold; committed pages from the system are
// the next best thing (page-aligned, no heap bookkeeping).
void* AllocLargeMemory(size_t size) {
  return VirtualAlloc(nullptr, size == 0 ? 1 : size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeLargeMemory(void* block, size_t) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace qiz
