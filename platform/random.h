// Unpredictable bytes from the operating system (salts of encrypted archives).
#pragma once
#include <cstddef>

namespace qiz {

// Fills `size` bytes at `data`; false when the system source failed (the bytes are then unusable).
bool FillRandom(void* data, size_t size);

}  // namespace qiz
