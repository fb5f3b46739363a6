#include <sys/mman.h>

#include <cstdint>

#include "platform/memory.h"

namespace qiz {

// Under the address sanitizer the block comes from malloc, so reads past its end are caught.
#if defined(__SANITIZE_ADDRESS__)
#define QIZ_LARGE_FROM_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QIZ_LARGE_FROM_MALLOC 1
#endif
#endif

#ifdef QIZ_LARGE_FROM_MALLOC
void* AllocLargeMemory(size_t size) { return AllocMemory(size); }
void FreeLargeMemory(void* block, size_t) { FreeMemory(block); }
#else

namespace {
constexpr size_t LargePage = size_t(2) << 20;
}  // namespace

// The mapping is cut to whole large pages on a large-page boundary: the kernel backs only aligned
// 2 MB stretches with large pages. The size is rounded up, and the slack around the aligned
// block is unmapped again.
void* AllocLargeMemory(size_t size) {
  if (size == 0) size = 1;
  const size_t rounded = (size + LargePage - 1) & ~(LargePage - 1);
  if (rounded < size) return nullptr;
  const size_t mapped = rounded + LargePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + LargePage - 1) & ~uintptr_t(LargePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const size_t tail = mapped - (aligned - start) - rounded;
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + rounded), tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);  // a hint; failure is harmless
#endif
  return reinterpret_cast<void*>(aligned);
}

void FreeLargeMemory(void* block, size_t size) {
  if (block == nullptr) return;
  if (size == 0) size = 1;
  munmap(block, (size + LargePage - 1) & ~(LargePage - 1));
}

#endif

}  // namespace qiz
