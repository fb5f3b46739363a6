#include "crypto/aes.h"

#include <cstring>

#include "crypto/cpu_features.h"
#include "platform/memory_wipe.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QIZ_AES_X86 1
#endif

namespace qiz {

namespace {

// Process-wide tables, built once by the first AesDecryptor and read-only afterwards. Words hold
// a column with its row-0 byte in the low bits, so that little-endian loads of the state line up.
uint8_t sBox[256];
uint8_t invSBox[256];
uint32_t roundConstants[30];
uint32_t decTables[4][256];  // inverse S-box then InvMixColumns, in the four byte rotations
uint32_t keyTables[4][256];  // InvMixColumns of the byte itself, for the decryption key schedule
uint32_t encTables[4][256];  // S-box then MixColumns, for the writer

inline uint32_t Rol32(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline uint32_t Column(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
}

inline uint8_t XTime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

void BuildTables() {
  // Powers of the generator 3 give antilogarithms and logarithms in GF(2^8) mod 0x11B.
  uint8_t power[255];
  uint8_t logarithm[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    logarithm[x] = uint8_t(i);
    x = uint8_t(x ^ XTime(x));
  }
  auto mul = [&](uint8_t a, uint8_t b) -> uint8_t {
    if (a == 0 || b == 0) return 0;
    return power[(logarithm[a] + logarithm[b]) % 255];
  };
  for (int v = 0; v < 256; v++) {
    const uint8_t inverse = v == 0 ? 0 : power[(255 - logarithm[v]) % 255];
    uint8_t s = inverse;
    for (int k = 1; k <= 4; k++) s ^= uint8_t((inverse << k) | (inverse >> (8 - k)));
    s ^= 0x63;
    sBox[v] = s;
    invSBox[s] = uint8_t(v);
  }
  uint8_t rc = 1;
  for (int i = 0; i < 30; i++) {
    roundConstants[i] = rc;
    rc = XTime(rc);
  }
  for (int v = 0; v < 256; v++) {
    const uint8_t s = sBox[v];
    const uint8_t is = invSBox[v];
    const uint32_t enc = Column(XTime(s), s, s, uint8_t(XTime(s) ^ s));
    const uint32_t dec = Column(mul(0x0E, is), mul(0x09, is), mul(0x0D, is), mul(0x0B, is));
    const uint8_t b = uint8_t(v);
    const uint32_t key = Column(mul(0x0E, b), mul(0x09, b), mul(0x0D, b), mul(0x0B, b));
    for (int r = 0; r < 4; r++) {
      encTables[r][v] = Rol32(enc, 8 * r);
      decTables[r][v] = Rol32(dec, 8 * r);
      keyTables[r][v] = Rol32(key, 8 * r);
    }
  }
}

inline uint32_t SubWord(uint32_t w) {
  return Column(sBox[w & 0xFF], sBox[(w >> 8) & 0xFF], sBox[(w >> 16) & 0xFF], sBox[w >> 24]);
}

#define B0(w) ((w) & 0xFF)
#define B1(w) (((w) >> 8) & 0xFF)
#define B2(w) (((w) >> 16) & 0xFF)
#define B3(w) ((w) >> 24)

// Equivalent inverse cipher on one block: round key 10, nine table rounds with the converted keys
// 9..1, then inverse S-box and inverse row shift with round key 0.
void DecryptBlockPortable(const uint8_t (*rk)[16], const uint8_t in[16], uint8_t out[16]) {
  uint32_t s0 = LoadLe32(in) ^ LoadLe32(rk[10]);
  uint32_t s1 = LoadLe32(in + 4) ^ LoadLe32(rk[10] + 4);
  uint32_t s2 = LoadLe32(in + 8) ^ LoadLe32(rk[10] + 8);
  uint32_t s3 = LoadLe32(in + 12) ^ LoadLe32(rk[10] + 12);
  const uint32_t(*t)[256] = decTables;
  for (int r = 9; r >= 1; r--) {
    // Row k of output column c comes from input column c - k (inverse row shift).
    const uint32_t t0 = t[0][B0(s0)] ^ t[1][B1(s3)] ^ t[2][B2(s2)] ^ t[3][B3(s1)] ^ LoadLe32(rk[r]);
    const uint32_t t1 = t[0][B0(s1)] ^ t[1][B1(s0)] ^ t[2][B2(s3)] ^ t[3][B3(s2)] ^ LoadLe32(rk[r] + 4);
    const uint32_t t2 = t[0][B0(s2)] ^ t[1][B1(s1)] ^ t[2][B2(s0)] ^ t[3][B3(s3)] ^ LoadLe32(rk[r] + 8);
    const uint32_t t3 = t[0][B0(s3)] ^ t[1][B1(s2)] ^ t[2][B2(s1)] ^ t[3][B3(s0)] ^ LoadLe32(rk[r] + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const uint8_t* is = invSBox;
  StoreLe32(out, Column(is[B0(s0)], is[B1(s3)], is[B2(s2)], is[B3(s1)]) ^ LoadLe32(rk[0]));
  StoreLe32(out + 4, Column(is[B0(s1)], is[B1(s0)], is[B2(s3)], is[B3(s2)]) ^ LoadLe32(rk[0] + 4));
  StoreLe32(out + 8, Column(is[B0(s2)], is[B1(s1)], is[B2(s0)], is[B3(s3)]) ^ LoadLe32(rk[0] + 8));
  StoreLe32(out + 12, Column(is[B0(s3)], is[B1(s2)], is[B2(s1)], is[B3(s0)]) ^ LoadLe32(rk[0] + 12));
}

void EncryptBlockPortable(const uint8_t (*rk)[16], const uint8_t in[16], uint8_t out[16]) {
  uint32_t s0 = LoadLe32(in) ^ LoadLe32(rk[0]);
  uint32_t s1 = LoadLe32(in + 4) ^ LoadLe32(rk[0] + 4);
  uint32_t s2 = LoadLe32(in + 8) ^ LoadLe32(rk[0] + 8);
  uint32_t s3 = LoadLe32(in + 12) ^ LoadLe32(rk[0] + 12);
  const uint32_t(*t)[256] = encTables;
  for (int r = 1; r <= 9; r++) {
    // Row k of output column c comes from input column c + k (row shift).
    const uint32_t t0 = t[0][B0(s0)] ^ t[1][B1(s1)] ^ t[2][B2(s2)] ^ t[3][B3(s3)] ^ LoadLe32(rk[r]);
    const uint32_t t1 = t[0][B0(s1)] ^ t[1][B1(s2)] ^ t[2][B2(s3)] ^ t[3][B3(s0)] ^ LoadLe32(rk[r] + 4);
    const uint32_t t2 = t[0][B0(s2)] ^ t[1][B1(s3)] ^ t[2][B2(s0)] ^ t[3][B3(s1)] ^ LoadLe32(rk[r] + 8);
    const uint32_t t3 = t[0][B0(s3)] ^ t[1][B1(s0)] ^ t[2][B2(s1)] ^ t[3][B3(s2)] ^ LoadLe32(rk[r] + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const uint8_t* s = sBox;
  StoreLe32(out, Column(s[B0(s0)], s[B1(s1)], s[B2(s2)], s[B3(s3)]) ^ LoadLe32(rk[10]));
  StoreLe32(out + 4, Column(s[B0(s1)], s[B1(s2)], s[B2(s3)], s[B3(s0)]) ^ LoadLe32(rk[10] + 4));
  StoreLe32(out + 8, Column(s[B0(s2)], s[B1(s3)], s[B2(s0)], s[B3(s1)]) ^ LoadLe32(rk[10] + 8));
  StoreLe32(out + 12, Column(s[B0(s3)], s[B1(s0)], s[B2(s1)], s[B3(s2)]) ^ LoadLe32(rk[10] + 12));
}

#undef B0
#undef B1
#undef B2
#undef B3

#if QIZ_AES_X86

// AES-NI uses the same round-key bytes: the converted decryption keys are exactly what the
// instruction set's equivalent inverse cipher expects.
__attribute__((target("aes,sse4.1,ssse3"))) QIZ_REALIGN_STACK void DecryptCbcAesNi(
    const uint8_t (*rk)[16], uint8_t chain[16], const uint8_t* in, uint8_t* out, size_t blocks) {
  __m128i k[11];
  for (int r = 0; r < 11; r++) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk[r]));
  __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  const __m128i* src = reinterpret_cast<const __m128i*>(in);
  __m128i* dst = reinterpret_cast<__m128i*>(out);
  // CBC decryption has no dependency between blocks, so eight run interleaved to hide the
  // instruction latency. The ciphertext needed for the XOR is loaded again from the input
  // instead of being kept in registers; every load happens before the first store, which keeps
  // in-place operation correct.
  while (blocks >= 8) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int b = 0; b < 8; b++) x[b] = _mm_xor_si128(_mm_loadu_si128(src + b), k[10]);
#pragma GCC unroll 9
    for (int r = 9; r >= 1; r--) {
#pragma GCC unroll 8
      for (int b = 0; b < 8; b++) x[b] = _mm_aesdec_si128(x[b], k[r]);
    }
#pragma GCC unroll 8
    for (int b = 0; b < 8; b++) x[b] = _mm_aesdeclast_si128(x[b], k[0]);
    x[0] = _mm_xor_si128(x[0], prev);
#pragma GCC unroll 8
    for (int b = 1; b < 8; b++) x[b] = _mm_xor_si128(x[b], _mm_loadu_si128(src + b - 1));
    prev = _mm_loadu_si128(src + 7);
#pragma GCC unroll 8
    for (int b = 0; b < 8; b++) _mm_storeu_si128(dst + b, x[b]);
    src += 8;
    dst += 8;
    blocks -= 8;
  }
  for (; blocks > 0; blocks--, src++, dst++) {
    const __m128i c = _mm_loadu_si128(src);
    __m128i x = _mm_xor_si128(c, k[10]);
#pragma GCC unroll 9
    for (int r = 9; r >= 1; r--) x = _mm_aesdec_si128(x, k[r]);
    x = _mm_aesdeclast_si128(x, k[0]);
    _mm_storeu_si128(dst, _mm_xor_si128(x, prev));
    prev = c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), prev);
}

__attribute__((target("aes,sse4.1,ssse3"))) QIZ_REALIGN_STACK void EncryptCbcAesNi(
    const uint8_t (*rk)[16], uint8_t chain[16], const uint8_t* in, uint8_t* out, size_t blocks) {
  __m128i k[11];
  for (int r = 0; r < 11; r++) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk[r]));
  __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  for (; blocks > 0; blocks--, in += 16, out += 16) {
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), prev);
    x = _mm_xor_si128(x, k[0]);
    for (int r = 1; r <= 9; r++) x = _mm_aesenc_si128(x, k[r]);
    prev = _mm_aesenclast_si128(x, k[10]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), prev);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), prev);
}

#endif  // QIZ_AES_X86

}  // namespace

AesDecryptor::AesDecryptor() {
  if (sBox[0] == 0) BuildTables();
}

AesDecryptor::~AesDecryptor() { wipe(); }

void AesDecryptor::wipe() {
  WipeMemory(chainValue, sizeof chainValue);
  WipeMemory(roundKeys, sizeof roundKeys);
}

void AesDecryptor::AesInit(AesDirection dir, const uint8_t key[16], const uint8_t iv[16]) {
  direction = dir;
  memcpy(chainValue, iv, 16);
  uint32_t w[44];
  for (int i = 0; i < 4; i++) w[i] = LoadLe32(key + 4 * i);
  for (int i = 4; i < 44; i++) {
    uint32_t temp = w[i - 1];
    // RotWord moves byte 1 to byte 0: a right rotation of the little-endian column word.
    if (i % 4 == 0) temp = SubWord((temp >> 8) | (temp << 24)) ^ roundConstants[i / 4 - 1];
    w[i] = w[i - 4] ^ temp;
  }
  for (int r = 0; r < 11; r++) {
    for (int c = 0; c < 4; c++) {
      uint32_t v = w[4 * r + c];
      if (dir == AesDecrypt && r >= 1 && r <= 9)
        v = keyTables[0][v & 0xFF] ^ keyTables[1][(v >> 8) & 0xFF] ^ keyTables[2][(v >> 16) & 0xFF] ^
            keyTables[3][v >> 24];
      StoreLe32(roundKeys[r] + 4 * c, v);
    }
  }
  WipeMemory(w, sizeof w);
}

int32_t AesDecryptor::AesDecryptCbc(const uint8_t* input, int32_t length, uint8_t* output) {
  if (input == nullptr || length <= 0) return 0;
  const size_t blocks = size_t(length) / 16;
#if QIZ_AES_X86
  if (cpuCrypto.aes) {
    DecryptCbcAesNi(roundKeys, chainValue, input, output, blocks);
    return int32_t(blocks * 16);
  }
#endif
  uint8_t plain[16];
  for (size_t b = 0; b < blocks; b++, input += 16, output += 16) {
    DecryptBlockPortable(roundKeys, input, plain);
    // The ciphertext becomes the chaining value before the output (possibly the same bytes) is
    // written.
    for (int i = 0; i < 16; i++) {
      const uint8_t c = input[i];
      output[i] = uint8_t(plain[i] ^ chainValue[i]);
      chainValue[i] = c;
    }
  }
  WipeMemory(plain, sizeof plain);
  return int32_t(blocks * 16);
}

int32_t AesDecryptor::AesEncryptCbc(const uint8_t* input, int32_t length, uint8_t* output) {
  if (input == nullptr || length <= 0) return 0;
  const size_t blocks = size_t(length) / 16;
#if QIZ_AES_X86
  if (cpuCrypto.aes) {
    EncryptCbcAesNi(roundKeys, chainValue, input, output, blocks);
    return int32_t(blocks * 16);
  }
#endif
  uint8_t block[16];
  for (size_t b = 0; b < blocks; b++, input += 16, output += 16) {
    for (int i = 0; i < 16; i++) block[i] = uint8_t(input[i] ^ chainValue[i]);
    EncryptBlockPortable(roundKeys, block, chainValue);
    memcpy(output, chainValue, 16);
  }
  WipeMemory(block, sizeof block);
  return int32_t(blocks * 16);
}

bool AesUsesCpuExtensions() { return cpuCrypto.aes; }

}  // namespace qiz
