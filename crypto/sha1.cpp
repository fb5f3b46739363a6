#include "crypto/sha1.h"

#include <cstring>

#include "crypto/cpu_features.h"
#include "platform/memory_wipe.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QIZ_SHA_X86 1
#endif

namespace qiz {

namespace {

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The message schedule runs in a 16-word ring: W[t] replaces W[t - 16] in slot t mod 16, so after
// round 79 slot k holds W[64 + k], which is what the block receives when it is not preserved.
#define SHA1_BLK(i) \
  (w[(i) & 15] = Rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define SHA1_R0(v, x, y, z, u, i) \
  u += ((x & (y ^ z)) ^ z) + w[i] + 0x5A827999u + Rol(v, 5); x = Rol(x, 30);
#define SHA1_R1(v, x, y, z, u, i) \
  u += ((x & (y ^ z)) ^ z) + SHA1_BLK(i) + 0x5A827999u + Rol(v, 5); x = Rol(x, 30);
#define SHA1_R2(v, x, y, z, u, i) \
  u += (x ^ y ^ z) + SHA1_BLK(i) + 0x6ED9EBA1u + Rol(v, 5); x = Rol(x, 30);
#define SHA1_R3(v, x, y, z, u, i) \
  u += (((x | y) & z) | (x & y)) + SHA1_BLK(i) + 0x8F1BBCDCu + Rol(v, 5); x = Rol(x, 30);
#define SHA1_R4(v, x, y, z, u, i) \
  u += (x ^ y ^ z) + SHA1_BLK(i) + 0xCA62C1D6u + Rol(v, 5); x = Rol(x, 30);

void TransformPortable(uint32_t state[5], uint8_t* block, bool writeBack) {
  uint32_t w[16];
  for (int t = 0; t < 16; t++) w[t] = LoadBe32(block + 4 * t);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  // Five variables rotate by renaming instead of moving: each line shifts the roles by one.
  SHA1_R0(a, b, c, d, e, 0) SHA1_R0(e, a, b, c, d, 1) SHA1_R0(d, e, a, b, c, 2)
  SHA1_R0(c, d, e, a, b, 3) SHA1_R0(b, c, d, e, a, 4) SHA1_R0(a, b, c, d, e, 5)
  SHA1_R0(e, a, b, c, d, 6) SHA1_R0(d, e, a, b, c, 7) SHA1_R0(c, d, e, a, b, 8)
  SHA1_R0(b, c, d, e, a, 9) SHA1_R0(a, b, c, d, e, 10) SHA1_R0(e, a, b, c, d, 11)
  SHA1_R0(d, e, a, b, c, 12) SHA1_R0(c, d, e, a, b, 13) SHA1_R0(b, c, d, e, a, 14)
  SHA1_R0(a, b, c, d, e, 15) SHA1_R1(e, a, b, c, d, 16) SHA1_R1(d, e, a, b, c, 17)
  SHA1_R1(c, d, e, a, b, 18) SHA1_R1(b, c, d, e, a, 19)
  SHA1_R2(a, b, c, d, e, 20) SHA1_R2(e, a, b, c, d, 21) SHA1_R2(d, e, a, b, c, 22)
  SHA1_R2(c, d, e, a, b, 23) SHA1_R2(b, c, d, e, a, 24) SHA1_R2(a, b, c, d, e, 25)
  SHA1_R2(e, a, b, c, d, 26) SHA1_R2(d, e, a, b, c, 27) SHA1_R2(c, d, e, a, b, 28)
  SHA1_R2(b, c, d, e, a, 29) SHA1_R2(a, b, c, d, e, 30) SHA1_R2(e, a, b, c, d, 31)
  SHA1_R2(d, e, a, b, c, 32) SHA1_R2(c, d, e, a, b, 33) SHA1_R2(b, c, d, e, a, 34)
  SHA1_R2(a, b, c, d, e, 35) SHA1_R2(e, a, b, c, d, 36) SHA1_R2(d, e, a, b, c, 37)
  SHA1_R2(c, d, e, a, b, 38) SHA1_R2(b, c, d, e, a, 39)
  SHA1_R3(a, b, c, d, e, 40) SHA1_R3(e, a, b, c, d, 41) SHA1_R3(d, e, a, b, c, 42)
  SHA1_R3(c, d, e, a, b, 43) SHA1_R3(b, c, d, e, a, 44) SHA1_R3(a, b, c, d, e, 45)
  SHA1_R3(e, a, b, c, d, 46) SHA1_R3(d, e, a, b, c, 47) SHA1_R3(c, d, e, a, b, 48)
  SHA1_R3(b, c, d, e, a, 49) SHA1_R3(a, b, c, d, e, 50) SHA1_R3(e, a, b, c, d, 51)
  SHA1_R3(d, e, a, b, c, 52) SHA1_R3(c, d, e, a, b, 53) SHA1_R3(b, c, d, e, a, 54)
  SHA1_R3(a, b, c, d, e, 55) SHA1_R3(e, a, b, c, d, 56) SHA1_R3(d, e, a, b, c, 57)
  SHA1_R3(c, d, e, a, b, 58) SHA1_R3(b, c, d, e, a, 59)
  SHA1_R4(a, b, c, d, e, 60) SHA1_R4(e, a, b, c, d, 61) SHA1_R4(d, e, a, b, c, 62)
  SHA1_R4(c, d, e, a, b, 63) SHA1_R4(b, c, d, e, a, 64) SHA1_R4(a, b, c, d, e, 65)
  SHA1_R4(e, a, b, c, d, 66) SHA1_R4(d, e, a, b, c, 67) SHA1_R4(c, d, e, a, b, 68)
  SHA1_R4(b, c, d, e, a, 69) SHA1_R4(a, b, c, d, e, 70) SHA1_R4(e, a, b, c, d, 71)
  SHA1_R4(d, e, a, b, c, 72) SHA1_R4(c, d, e, a, b, 73) SHA1_R4(b, c, d, e, a, 74)
  SHA1_R4(a, b, c, d, e, 75) SHA1_R4(e, a, b, c, d, 76) SHA1_R4(d, e, a, b, c, 77)
  SHA1_R4(c, d, e, a, b, 78) SHA1_R4(b, c, d, e, a, 79)
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  if (writeBack) {
    for (int t = 0; t < 16; t++) StoreLe32(block + 4 * t, w[t]);
  }
}

#undef SHA1_BLK
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4

#if QIZ_SHA_X86

// SHA extensions. Message words are kept big-endian-decoded with W[4k] in the top lane of the k-th
// group; group k of rounds 4k..4k+3 uses group k of the schedule. The schedule registers rotate
// through m[0..3]: at group g, m[(g-1)&3] starts group g+3 (msg1), m[(g-2)&3] absorbs W[t-8] for
// group g+2 (xor) and m[(g+1)&3] is completed with W[t-3] (msg2). After group 19 the four
// registers hold groups 16..19, that is W[64..79], which the unpreserved block receives.
#define SHA1_GROUP(g, func)                                                                 \
  {                                                                                         \
    __m128i& eCur = ((g) & 1) ? e1 : e0;                                                    \
    __m128i& eNext = ((g) & 1) ? e0 : e1;                                                   \
    if ((g) == 0) {                                                                         \
      eCur = _mm_add_epi32(eCur, m[0]);                                                     \
    } else {                                                                                \
      eCur = _mm_sha1nexte_epu32(eCur, m[(g) & 3]);                                         \
    }                                                                                       \
    eNext = abcd;                                                                           \
    abcd = _mm_sha1rnds4_epu32(abcd, eCur, func);                                           \
    if ((g) >= 3 && (g) <= 18) m[((g) + 1) & 3] = _mm_sha1msg2_epu32(m[((g) + 1) & 3], m[(g) & 3]); \
    if ((g) >= 1 && (g) <= 16) m[((g) + 3) & 3] = _mm_sha1msg1_epu32(m[((g) + 3) & 3], m[(g) & 3]); \
    if ((g) >= 2 && (g) <= 17) m[((g) + 2) & 3] = _mm_xor_si128(m[((g) + 2) & 3], m[(g) & 3]); \
  }

__attribute__((target("sha,sse4.1,ssse3"))) QIZ_REALIGN_STACK void TransformShaExt(
    uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack) {
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
  __m128i e1;
  __m128i m[4];
  for (; blocks > 0; blocks--, data += 64) {
    const __m128i abcdSave = abcd;
    const __m128i eSave = e0;
    for (int k = 0; k < 4; k++)
      m[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)), byteSwap);
    SHA1_GROUP(0, 0) SHA1_GROUP(1, 0) SHA1_GROUP(2, 0) SHA1_GROUP(3, 0) SHA1_GROUP(4, 0)
    SHA1_GROUP(5, 1) SHA1_GROUP(6, 1) SHA1_GROUP(7, 1) SHA1_GROUP(8, 1) SHA1_GROUP(9, 1)
    SHA1_GROUP(10, 2) SHA1_GROUP(11, 2) SHA1_GROUP(12, 2) SHA1_GROUP(13, 2) SHA1_GROUP(14, 2)
    SHA1_GROUP(15, 3) SHA1_GROUP(16, 3) SHA1_GROUP(17, 3) SHA1_GROUP(18, 3) SHA1_GROUP(19, 3)
    e0 = _mm_sha1nexte_epu32(e0, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
    if (writeBack) {
      // Lane order reversed so that W[64 + k] lands at byte offset 4k, little-endian.
      for (int k = 0; k < 4; k++)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 16 * k), _mm_shuffle_epi32(m[k], 0x1B));
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

#undef SHA1_GROUP

#endif  // QIZ_SHA_X86

// Compresses `blocks` consecutive 64-byte blocks at `data`.
inline void TransformBlocks(uint32_t state[5], uint8_t* data, size_t blocks, bool preserveInput) {
#if QIZ_SHA_X86
  if (cpuCrypto.sha) {
    TransformShaExt(state, data, blocks, !preserveInput);
    return;
  }
#endif
  for (; blocks > 0; blocks--, data += 64) TransformPortable(state, data, !preserveInput);
}

}  // namespace

void Sha1Init(Sha1State& context) {
  context.state[0] = 0x67452301u;
  context.state[1] = 0xEFCDAB89u;
  context.state[2] = 0x98BADCFEu;
  context.state[3] = 0x10325476u;
  context.state[4] = 0xC3D2E1F0u;
  context.count[0] = context.count[1] = 0;
}

void Sha1Update(Sha1State& context, uint8_t* data, size_t length, bool preserveInput) {
  if (length == 0) return;
  size_t j = (context.count[0] >> 3) & 63;
  const uint32_t lowBits = uint32_t(length << 3);
  context.count[0] += lowBits;
  if (context.count[0] < lowBits) context.count[1]++;
  context.count[1] += uint32_t(uint64_t(length) >> 29);
  size_t i = 0;
  if (j + length > 63) {
    i = 64 - j;
    memcpy(context.buffer + j, data, i);
    // The context's own block is scratch once hashed, so it never needs the expanded words.
    TransformBlocks(context.state, context.buffer, 1, true);
    const size_t direct = (length - i) / 64;
    if (direct > 0) {
      TransformBlocks(context.state, data + i, direct, preserveInput);
      i += direct * 64;
    }
    j = 0;
  }
  memcpy(context.buffer + j, data + i, length - i);
}

void Sha1Final(Sha1State& context, uint32_t digest[5], bool preserveInput) {
  uint8_t finalCount[8];
  for (int i = 0; i < 8; i++) finalCount[i] = uint8_t(context.count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));
  // One 0x80 byte, then zeros up to 56 bytes modulo 64. Passing them in one call gives the same
  // result as byte by byte; the pad never holds a whole block of its own, so it is never rewritten.
  uint8_t pad[64] = {0x80};
  const size_t used = (context.count[0] >> 3) & 63;
  const size_t padLength = used < 56 ? 56 - used : 120 - used;
  Sha1Update(context, pad, padLength, preserveInput);
  Sha1Update(context, finalCount, 8, preserveInput);
  for (int i = 0; i < 5; i++) digest[i] = context.state[i];
  WipeMemory(&context, sizeof context);
  WipeMemory(finalCount, sizeof finalCount);
  // Run the portable compression once over the zeroed block so that the stack words it used for
  // the last message block are overwritten too.
  uint32_t scrub[5] = {};
  TransformPortable(scrub, context.buffer, false);
  WipeMemory(scrub, sizeof scrub);
  WipeMemory(context.buffer, sizeof context.buffer);
}

void Sha1Transform(uint32_t state[5], uint8_t block[64], bool preserveInput) {
  TransformBlocks(state, block, 1, preserveInput);
}

bool Sha1UsesCpuExtensions() { return cpuCrypto.sha; }

}  // namespace qiz
