// Bit input of the decompressor: a byte buffer read most significant bit first, up to 16 bits
// at a time. The LZ decoder derives from it; filter records and filter programs are parsed
// with their own instances.
#pragma once
#include <cassert>
#include <cstdint>

namespace qiz {

constexpr int32_t BitReaderSize = 0x8000;
// Zeroed bytes behind the buffer. The cursor is only checked against the end of valid data
// between symbols, so damaged input can carry it a few bytes past the last valid byte (at most
// about 25 bytes while reading a table) before the next check ends decoding; those reads land
// here instead of outside the allocation.
constexpr int32_t BitReaderMargin = 64;

class BitReader {
 public:
  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // The next 16 bits, not consumed: the bits at readPos taken big-endian, shifted so that the
  // first unread bit is bit 15. Reads four bytes (one more than needed; the margin covers it)
  // so that the compiler can use a single load.
  uint32_t peekBits16() const {
    // Damaged input may carry the cursor past the valid data, never past the margin.
    assert(readPos >= 0 && readPos + 4 <= BitReaderSize + BitReaderMargin);
    const uint8_t* p = buffer + readPos;
    uint32_t v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return (v >> (16 - bitPos)) & 0xFFFF;
  }

  // Consumes n bits (0..16, or up to 32 when a caller skips a 32-bit number in one go).
  void skipBits(int32_t n) {
    n += bitPos;
    readPos += n >> 3;
    bitPos = n & 7;
  }

  void alignToByte() { skipBits((8 - bitPos) & 7); }

  int32_t readPos = 0;
  int32_t bitPos = 0;
  uint8_t* buffer;  // BitReaderSize bytes plus BitReaderMargin zeroed bytes
};

}  // namespace qiz
