#include "platform/memory_wipe.h"

namespace qiz {

void WipeMemory(void* data, size_t size) {
  // Volatile stores cannot be elided even when the memory is freed or goes out of scope next.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size--) *p++ = 0;
}

}  // namespace qiz
