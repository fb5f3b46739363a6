#include "crypto/crc32.h"

#include <cstring>

namespace qiz {

namespace {

// crcTables[0] is the classic byte table; crcTables[k][i] is the register after k further
// zero-byte steps, which lets the main loop fold eight input bytes per iteration.
uint32_t crcTables[8][256];
bool crcTablesBuilt = false;

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void BuildCrcTable() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crcTables[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = crcTables[0][i];
    for (int t = 1; t < 8; t++) {
      c = crcTables[0][c & 0xFF] ^ (c >> 8);
      crcTables[t][i] = c;
    }
  }
  crcTablesBuilt = true;
}

uint32_t UpdateCrc32(uint32_t crc, const void* data, size_t size) {
  if (!crcTablesBuilt) BuildCrcTable();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Slicing by eight: the result equals the plain byte loop for any alignment and length.
  while (size >= 8) {
    uint32_t lo = LoadLe32(p) ^ crc;
    uint32_t hi = LoadLe32(p + 4);
    crc = crcTables[7][lo & 0xFF] ^ crcTables[6][(lo >> 8) & 0xFF] ^ crcTables[5][(lo >> 16) & 0xFF] ^
          crcTables[4][lo >> 24] ^ crcTables[3][hi & 0xFF] ^ crcTables[2][(hi >> 8) & 0xFF] ^
          crcTables[1][(hi >> 16) & 0xFF] ^ crcTables[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size--) crc = crcTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace qiz
