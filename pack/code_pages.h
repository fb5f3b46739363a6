// Single-byte Windows code pages, for texts the stub reads in its system's ANSI code page.
#pragma once
#include <cstdint>

namespace qiz {

// The characters of bytes 0x80 to 0xFF in the single-byte Windows code page `number` (874, 1250
// to 1258), 0 for an unused byte; null for a page not known here.
const uint16_t* SingleByteCodePage(uint32_t number);

}  // namespace qiz
