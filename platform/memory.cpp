#include "platform/memory.h"

#include <cstdlib>

#include "platform/error_state.h"

namespace qiz {

void* AllocMemory(size_t size) { return malloc(size == 0 ? 1 : size); }

void FreeMemory(void* block) { free(block); }

void* ResizeMemory(void* block, size_t size) {
  if (block == nullptr) return AllocMemory(size);
  return realloc(block, size == 0 ? 1 : size);
}

void* AllocOrExit(size_t size) {
  void* block = AllocMemory(size);
  if (block == nullptr) ReportOutOfMemory();
  return block;
}

}  // namespace qiz
