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

// One round: the five variables rotate by renaming instead of moving, so five rounds in a row
// leave them where they started and a group of five can run in a loop. `next` computes the
// schedule word sixteen rounds ahead, which overlaps with the round's own dependency chain.
#define SHA1_NEXT(t) wp[(t) + 16] = Rol(wp[(t) + 13] ^ wp[(t) + 8] ^ wp[(t) + 2] ^ wp[t], 1);
#define SHA1_NONE(t)
#define SHA1_ROUND(f, k, next, v, x, y, z, u, t) \
  next(t) u += (f) + wp[t] + k + Rol(v, 5);      \
  x = Rol(x, 30);
#define SHA1_FIVE(f, k, next)                              \
  SHA1_ROUND(f(b, c, d), k, next, a, b, c, d, e, 0)        \
  SHA1_ROUND(f(a, b, c), k, next, e, a, b, c, d, 1)        \
  SHA1_ROUND(f(e, a, b), k, next, d, e, a, b, c, 2)        \
  SHA1_ROUND(f(d, e, a), k, next, c, d, e, a, b, 3)        \
  SHA1_ROUND(f(c, d, e), k, next, b, c, d, e, a, 4)

inline uint32_t Choose(uint32_t x, uint32_t y, uint32_t z) { return (x & (y ^ z)) ^ z; }
inline uint32_t Parity(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t Majority(uint32_t x, uint32_t y, uint32_t z) { return ((x | y) & z) | (x & y); }

void TransformPortable(uint32_t state[5], uint8_t* block, bool writeBack) {
  // The schedule is written out in full, so the rounds read it at fixed offsets from a moving
  // pointer; that keeps the code to one group of five rounds per function.
  uint32_t w[80];
  for (int t = 0; t < 16; t++) w[t] = LoadBe32(block + 4 * t);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  uint32_t* wp = w;
  for (; wp < w + 20; wp += 5) {
    SHA1_FIVE(Choose, 0x5A827999u, SHA1_NEXT)
  }
  for (; wp < w + 40; wp += 5) {
    SHA1_FIVE(Parity, 0x6ED9EBA1u, SHA1_NEXT)
  }
  for (; wp < w + 60; wp += 5) {
    SHA1_FIVE(Majority, 0x8F1BBCDCu, SHA1_NEXT)
  }
  // Rounds up to 59 wrote the schedule up to word 75; the last four words come before the last
  // rounds, which write none.
  for (int t = 60; t < 64; t++) {
    SHA1_NEXT(t - 60)
  }
  for (; wp < w + 80; wp += 5) {
    SHA1_FIVE(Parity, 0xCA62C1D6u, SHA1_NONE)
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  // A block that is not preserved receives the last sixteen schedule words.
  if (writeBack) {
    for (int t = 0; t < 16; t++) StoreLe32(block + 4 * t, w[64 + t]);
  }
}

#undef SHA1_NEXT
#undef SHA1_NONE
#undef SHA1_ROUND
#undef SHA1_FIVE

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
