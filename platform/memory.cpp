/*
 * Heap wrappers over malloc, free and realloc that turn a zero size into one byte.
 */
#include "platform/memory.h"

#include <cstdlib>

namespace qiz {

void* AllocMemory(size_t size) { return malloc(size == 0 ? 1 : size); }

void FreeMemory(void* block) { free(block); }

void* ResizeMemory(void* block, size_t size) {
  if (block == nullptr) return AllocMemory(size);
  return realloc(block, size == 0 ? 1 : size);
}

}  // namespace qiz
