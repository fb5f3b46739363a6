#include "crypto/crc32.h"

#include <cstring>

#include "crypto/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QIZ_CRC_X86 1
#endif

namespace qiz {

namespace {

// crcTables[0] is the classic byte table; crcTables[k][i] is the register after k further
// zero-byte steps, which lets the main loop fold eight input bytes per iteration.
uint32_t crcTables[8][256];
bool crcTablesBuilt = false;

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

#ifdef QIZ_CRC_X86
// One 128-bit lane moved forward by the distance the constants k stand for, added to `next`.
__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldLane(__m128i x, __m128i next, __m128i k) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

// Folding with carry-less multiplication: four 128-bit lanes are folded forward over 64 bytes
// per step, then into one lane, then reduced to 32 bits (Barrett reduction). The constants are
// powers of x modulo the CRC polynomial, bit-reflected like the register. Needs size >= 64 and
// a multiple of 16; returns the register after those bytes, as the table loop would.
__attribute__((target("pclmul,sse4.1"))) QIZ_REALIGN_STACK uint32_t FoldCrc32(uint32_t crc, const uint8_t* p,
                                                                            size_t size) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
  p += 64;
  size -= 64;
  while (size >= 64) {
    __m128i y1 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
    __m128i y2 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
    __m128i y3 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
    __m128i y4 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
    x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
    x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
    x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
    x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, y1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, y2), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, y3), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, y4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
    p += 64;
    size -= 64;
  }

  // Four lanes into one, then any further 16-byte blocks.
  x1 = FoldLane(x1, x2, k3k4);
  x1 = FoldLane(x1, x3, k3k4);
  x1 = FoldLane(x1, x4, k3k4);
  for (; size >= 16; p += 16, size -= 16)
    x1 = FoldLane(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k3k4);

  // 128 bits to 64, then 64 to 32 by Barrett reduction.
  x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, low32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), x2);
  x2 = _mm_and_si128(x1, low32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
  x2 = _mm_and_si128(x2, low32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return uint32_t(_mm_extract_epi32(x1, 1));
}
#endif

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
#ifdef QIZ_CRC_X86
  if (cpuCrypto.clmul && size >= 64) {
    const size_t whole = size & ~size_t(15);
    crc = FoldCrc32(crc, p, whole);
    p += whole;
    size -= whole;
  }
#endif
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
