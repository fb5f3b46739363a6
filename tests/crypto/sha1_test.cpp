/*
 * Checks the SHA-1 routines against published digests and, where the openssl tool is installed,
 * against its output. Every check runs twice: once with the processor's extensions allowed and
 * once forced onto the portable code. The helpers turn the five-word state into hex and hash a
 * private copy of a buffer, so results can be compared while the buffer stays as it was. The
 * preserveInput flag decides what happens to blocks compressed straight from the caller's memory:
 * they are either left as they were or overwritten with their expanded message words W[64..79],
 * which ExpandedTail recomputes for comparison.
 */
#include "crypto/sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/cpu_features.h"
#include "tests/support/openssl_oracle.h"

namespace qiz {
namespace {

std::string DigestHex(const uint32_t digest[5]) {
  uint8_t bytes[20];
  // Words are written big-endian: byte 5 is word 1 shifted right by 16, which is its
  // second-highest byte.
  for (int i = 0; i < 20; i++) bytes[i] = uint8_t(digest[i / 4] >> (24 - 8 * (i % 4)));
  return test::ToHex(bytes, 20);
}

// Takes the data by value, so with preserveInput false only this copy can be overwritten.
std::string HashHex(std::vector<uint8_t> data, bool preserveInput) {
  Sha1State c;
  Sha1Init(c);
  Sha1Update(c, data.data(), data.size(), preserveInput);
  uint32_t digest[5];
  Sha1Final(c, digest, preserveInput);
  return DigestHex(digest);
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Expanded message words W[64..79] of one block, computed the plain way, little-endian.
std::vector<uint8_t> ExpandedTail(const uint8_t* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; t++)
    w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 | uint32_t(block[4 * t + 2]) << 8 |
           block[4 * t + 3];
  // Each new word is the XOR of four earlier ones, rotated left by one bit, as in the SHA-1
  // message schedule.
  for (int t = 16; t < 80; t++) {
    const uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  std::vector<uint8_t> out(64);
  for (int k = 0; k < 16; k++)
    for (int b = 0; b < 4; b++) out[4 * k + b] = uint8_t(w[64 + k] >> (8 * b));
  return out;
}

// Every test runs with the processor's extensions (where present) and with the portable code.
class Sha1 : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter true forces the portable code; TearDown clears the flag so later tests do not
  // stay forced onto it.
  void SetUp() override { ForcePortableCrypto(GetParam()); }
  void TearDown() override { ForcePortableCrypto(false); }
};

TEST_P(Sha1, PublishedVectorsWithEitherPreserveMode) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      // 56 bytes: the padding needs a second final block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    for (bool preserve : {false, true}) {
      EXPECT_EQ(HashHex(Bytes(c.message), preserve), c.digest)
          << c.message.size() << " bytes, preserveInput " << preserve;
    }
  }
}

TEST_P(Sha1, InPlaceExpansionOfDirectBlocks) {
  std::vector<uint8_t> data(200);
  // The i*7+3 pattern gives each byte a known value, so any byte the hash rewrites can be spotted.
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 3);
  const std::vector<uint8_t> original = data;
  for (bool preserve : {false, true}) {
    // 64 bytes into an empty context: copied into the context first, caller's bytes untouched.
    std::vector<uint8_t> block(original.begin(), original.begin() + 64);
    Sha1State c;
    Sha1Init(c);
    Sha1Update(c, block.data(), 64, preserve);
    EXPECT_EQ(block, std::vector<uint8_t>(original.begin(), original.begin() + 64));

    // 128 bytes into an empty context: bytes 64..127 are compressed straight from the caller's
    // buffer, which then holds W[64..79] unless preserved.
    std::vector<uint8_t> two(original.begin(), original.begin() + 128);
    Sha1Init(c);
    Sha1Update(c, two.data(), 128, preserve);
    uint32_t digest[5];
    Sha1Final(c, digest, preserve);
    // The reference hashes a separate copy with preservation on, so it does not depend on what
    // happened to two.
    EXPECT_EQ(DigestHex(digest), HashHex(std::vector<uint8_t>(original.begin(), original.begin() + 128), true));
    EXPECT_TRUE(std::equal(two.begin(), two.begin() + 64, original.begin()));
    const std::vector<uint8_t> tail(two.begin() + 64, two.end());
    EXPECT_EQ(tail, preserve ? std::vector<uint8_t>(original.begin() + 64, original.begin() + 128)
                             : ExpandedTail(original.data() + 64))
        << "preserveInput " << preserve;

    // With 10 bytes already buffered, 200 more: 54 go to the context, then two direct blocks
    // (bytes 54..181); the last 18 are buffered and stay as they were.
    std::vector<uint8_t> more = original;
    Sha1Init(c);
    std::vector<uint8_t> head(10, 0x55);
    Sha1Update(c, head.data(), head.size(), preserve);
    Sha1Update(c, more.data(), more.size(), preserve);
    for (int b = 0; b < 2; b++) {
      // The 10 buffered bytes plus 54 fill the context's block. The remaining 146 bytes give
      // direct blocks at 54 and 118, and an 18-byte rest at 182.
      const size_t at = 54 + 64 * b;
      const std::vector<uint8_t> got(more.begin() + at, more.begin() + at + 64);
      EXPECT_EQ(got, preserve ? std::vector<uint8_t>(original.begin() + at, original.begin() + at + 64)
                              : ExpandedTail(original.data() + at));
    }
    EXPECT_TRUE(std::equal(more.begin(), more.begin() + 54, original.begin()));
    EXPECT_TRUE(std::equal(more.begin() + 182, more.end(), original.begin() + 182));
  }
}

TEST_P(Sha1, MatchesOpensslOnRandomSplits) {
  if (!test::OpensslAvailable()) GTEST_SKIP() << "openssl not installed";
  // A fixed seed keeps the data and the piece sizes the same on every run.
  std::mt19937 rng(11);
  // The sizes sit around 55/56, where padding spills into a second block, and around the 64-byte
  // block edges.
  for (size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 1000u, 4099u}) {
    std::vector<uint8_t> data(size);
    for (auto& b : data) b = uint8_t(rng());
    std::vector<uint8_t> reference;
    ASSERT_TRUE(test::RunOpenssl("dgst -sha1 -binary", data, reference));
    ASSERT_EQ(reference.size(), 20u);
    // Preserved updates in random pieces leave the data intact, so it can be hashed again.
    Sha1State c;
    Sha1Init(c);
    size_t at = 0;
    while (at < size) {
      // Pieces are 0 to 149 bytes, cut to what is left, so zero-length updates are exercised too.
      const size_t piece = std::min<size_t>(size - at, rng() % 150);
      Sha1Update(c, data.data() + at, piece, true);
      at += piece;
    }
    uint32_t digest[5];
    Sha1Final(c, digest, true);
    EXPECT_EQ(DigestHex(digest), test::ToHex(reference.data(), 20)) << size << " bytes";
    // Hashing again without preservation must give the same digest, which holds only if the
    // preserved updates left data unchanged.
    EXPECT_EQ(HashHex(data, false), test::ToHex(reference.data(), 20)) << size << " bytes";
  }
}

TEST_P(Sha1, FinalWipesTheContext) {
  Sha1State c;
  Sha1Init(c);
  std::vector<uint8_t> secret = Bytes("secret password bytes");
  Sha1Update(c, secret.data(), secret.size(), true);
  uint32_t digest[5];
  Sha1Final(c, digest, true);
  const Sha1State zero = {};
  // After Final, every byte of the state must equal a value-initialized state, so nothing of the
  // hashed bytes is left in it.
  EXPECT_EQ(memcmp(&c, &zero, sizeof c), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Sha1, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // False lets the processor's extensions be used, so it is named
                           // CpuExtensions.
                           return info.param ? "Portable" : "CpuExtensions";
                         });

}  // namespace
}  // namespace qiz
