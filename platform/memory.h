// Heap memory of the process. A caller that cannot do without the block reports the failure
// (ReportOutOfMemory: the run stops with OutOfMemory) and hands it back as a value.
#pragma once
#include <cstddef>

namespace qiz {

// Uninitialised block, null on failure.
void* AllocMemory(size_t size);
// Does nothing for null.
void FreeMemory(void* block);
// AllocMemory for null, else resizes keeping the content; null on failure (block unchanged).
void* ResizeMemory(void* block, size_t size);
// A large block for data that is read at random (the PPM model's heap): backed by large pages
// where the system offers them, so that random access misses the address translation caches
// less often. Uninitialised; null on failure. Free it with FreeLargeMemory and the same size.
void* AllocLargeMemory(size_t size);
void FreeLargeMemory(void* block, size_t size);

}  // namespace qiz
