/*
 * Checks AES-128 in CBC mode against the standard example vector and against the openssl tool,
 * running every test twice: once forcing the portable table code and once with CPU extensions
 * where present. AesDecryptCbc and AesEncryptCbc work on whole 16-byte blocks only and return the
 * count of bytes they processed. chainValue carries the CBC state from call to call, so decrypting
 * in pieces must give the same result as one call.
 */
#include "crypto/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypto/cpu_features.h"
#include "tests/support/openssl_oracle.h"

namespace qiz {
namespace {

// Every test runs with AES-NI (where present) and with the table code.
class Aes : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ForcePortableCrypto(GetParam()); }
  // Turns the forced portable path off again, so later tests that are outside this suite are not
  // left on the table code.
  void TearDown() override { ForcePortableCrypto(false); }
};

TEST_P(Aes, Fips197ExampleVector) {
  const std::vector<uint8_t> key = test::FromHex("000102030405060708090a0b0c0d0e0f");
  const std::vector<uint8_t> plain = test::FromHex("00112233445566778899aabbccddeeff");
  const std::vector<uint8_t> cipher = test::FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  const uint8_t zeroIv[16] = {};
  // With a zero vector, one CBC block is the bare block cipher.
  AesDecryptor dec;
  dec.AesInit(AesDecrypt, key.data(), zeroIv);
  uint8_t out[16];
  ASSERT_EQ(dec.AesDecryptCbc(cipher.data(), 16, out), 16);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), plain);
  // After one block the chain holds that cipher block, which CBC decryption mixes into the next
  // block.
  EXPECT_EQ(memcmp(dec.chainValue, cipher.data(), 16), 0);

  // The same class encrypts when initialised with AesEncrypt.
  AesDecryptor enc;
  enc.AesInit(AesEncrypt, key.data(), zeroIv);
  ASSERT_EQ(enc.AesEncryptCbc(plain.data(), 16, out), 16);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), cipher);
}

TEST_P(Aes, LengthHandling) {
  uint8_t key[16] = {1}, iv[16] = {2};
  std::vector<uint8_t> data(48, 0xA5), out(48, 0);
  AesDecryptor dec;
  dec.AesInit(AesDecrypt, key, iv);
  EXPECT_EQ(dec.AesDecryptCbc(data.data(), 0, out.data()), 0);
  // A negative length and a null input both process nothing and return 0.
  EXPECT_EQ(dec.AesDecryptCbc(data.data(), -16, out.data()), 0);
  EXPECT_EQ(dec.AesDecryptCbc(nullptr, 16, out.data()), 0);
  EXPECT_EQ(memcmp(dec.chainValue, iv, 16), 0) << "nothing processed, chain unchanged";
  EXPECT_EQ(std::vector<uint8_t>(48, 0), out);
  // 40 bytes: two whole blocks; the last 8 bytes are neither read nor written.
  EXPECT_EQ(dec.AesDecryptCbc(data.data(), 40, out.data()), 32);
  // The last block processed is the second one, at offset 16, so that is what the chain now holds.
  EXPECT_EQ(memcmp(dec.chainValue, data.data() + 16, 16), 0);
  EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(out.begin() + 32, out.end()));
}

TEST_P(Aes, CbcMatchesOpensslInPlaceAndChained) {
  if (!test::OpensslAvailable()) GTEST_SKIP() << "openssl not installed";
  std::mt19937 rng(5);
  for (size_t blocks : {1u, 7u, 8u, 9u, 33u, 300u}) {
    uint8_t key[16], iv[16];
    for (auto& b : key) b = uint8_t(rng());
    for (auto& b : iv) b = uint8_t(rng());
    std::vector<uint8_t> plain(blocks * 16);
    for (auto& b : plain) b = uint8_t(rng());
    // -nopad stops openssl adding a padding block, so its output is exactly as long as the input
    // of whole blocks.
    const std::string args = "enc -aes-128-cbc -nopad -K " + test::ToHex(key, 16) + " -iv " + test::ToHex(iv, 16);
    std::vector<uint8_t> cipher;
    ASSERT_TRUE(test::RunOpenssl(args + " -e", plain, cipher));
    ASSERT_EQ(cipher.size(), plain.size());

    // Our encryption equals openssl's.
    AesDecryptor enc;
    enc.AesInit(AesEncrypt, key, iv);
    std::vector<uint8_t> ours(plain.size());
    ASSERT_EQ(enc.AesEncryptCbc(plain.data(), int32_t(plain.size()), ours.data()), int32_t(plain.size()));
    EXPECT_EQ(ours, cipher) << blocks << " blocks";

    // Decryption into another buffer in one call.
    AesDecryptor dec;
    dec.AesInit(AesDecrypt, key, iv);
    std::vector<uint8_t> out(cipher.size());
    dec.AesDecryptCbc(cipher.data(), int32_t(cipher.size()), out.data());
    EXPECT_EQ(out, plain) << blocks << " blocks";

    // In place, in pieces of random whole-block sizes: the chain continues across calls.
    std::vector<uint8_t> inPlace = cipher;
    // Initialising again resets the chain to the vector; the one-call run above left it at the
    // last cipher block.
    dec.AesInit(AesDecrypt, key, iv);
    size_t at = 0;
    while (at < inPlace.size()) {
      // Each piece is 16 to 176 bytes (16 times 1 to 11), cut down to what remains.
      const size_t piece = std::min<size_t>(inPlace.size() - at, 16 * (1 + rng() % 11));
      ASSERT_EQ(dec.AesDecryptCbc(inPlace.data() + at, int32_t(piece), inPlace.data() + at), int32_t(piece));
      at += piece;
    }
    EXPECT_EQ(inPlace, plain) << blocks << " blocks in place";
  }
}

// The false parameter keeps CPU extensions enabled and the true one forces the table code; the
// lambda names each run.
INSTANTIATE_TEST_SUITE_P(Backends, Aes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Portable" : "CpuExtensions";
                         });

}  // namespace
}  // namespace qiz
