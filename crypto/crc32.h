// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320).
#pragma once
#include <cstddef>
#include <cstdint>

namespace qiz {

// Fills the process-wide table; UpdateCrc32 builds it on first use, so calling this is optional.
void BuildCrcTable();

// Continues the CRC register `crc` over `size` bytes. No inversion on entry or exit: start with
// 0xFFFFFFFF and invert the result for the standard CRC-32 value.
uint32_t UpdateCrc32(uint32_t crc, const void* data, size_t size);

// Standard CRC-32 of a byte string (initial 0xFFFFFFFF, final inversion).
inline uint32_t Crc32(const void* data, size_t size) { return ~UpdateCrc32(0xFFFFFFFFu, data, size); }

}  // namespace qiz
