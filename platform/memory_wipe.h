// Wiping of secrets (passwords, keys, hash states) that the optimiser may not drop.
#pragma once
#include <cstddef>

namespace qiz {

// Overwrites `size` bytes at `data` with zeros; the stores are always performed.
void WipeMemory(void* data, size_t size);

}  // namespace qiz
