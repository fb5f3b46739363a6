#include "crypto/password_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/sha1.h"

namespace qiz {
namespace {

// The derivation written the plain way: two updates per round on the same raw buffer.
void ReferenceDerivation(std::vector<uint8_t>& raw, bool preserveInput, uint8_t key[16], uint8_t iv[16]) {
  Sha1State c;
  Sha1Init(c);
  uint32_t digest[5];
  for (uint32_t i = 0; i < 0x40000; i++) {
    Sha1Update(c, raw.data(), raw.size(), preserveInput);
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    Sha1Update(c, counter, 3, preserveInput);
    if (i % 0x4000 == 0) {
      Sha1State copy = c;
      Sha1Final(copy, digest, preserveInput);
      iv[i / 0x4000] = uint8_t(digest[4]);
    }
  }
  Sha1Final(c, digest, preserveInput);
  for (int k = 0; k < 16; k++) key[k] = uint8_t(digest[k / 4] >> (8 * (k % 4)));
}

std::string Password(size_t length) {
  std::string p;
  for (size_t i = 0; i < length; i++) p += char('a' + (i * 7) % 26);
  return p;
}

// Raw bytes of an ASCII password: UTF-16 low byte first, then the salt.
std::vector<uint8_t> RawOf(const std::string& password, const uint8_t* salt) {
  std::vector<uint8_t> raw;
  for (char ch : password) {
    raw.push_back(uint8_t(ch));
    raw.push_back(0);
  }
  if (salt != nullptr) raw.insert(raw.end(), salt, salt + 8);
  return raw;
}

const uint8_t testSalt[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

std::vector<uint8_t> KeyOf(const PasswordCipher& c) { return std::vector<uint8_t>(c.aesKey, c.aesKey + 16); }
std::vector<uint8_t> IvOf(const PasswordCipher& c) { return std::vector<uint8_t>(c.aesIv, c.aesIv + 16); }

TEST(KeyDerivation, EqualsTwoUpdatesPerRound) {
  // Raw lengths around the point where the hash starts taking whole blocks straight from the raw
  // bytes (65 and more): 1 character, 28/29/30 with salt, 32/33 without, 126 with salt.
  const struct {
    size_t length;
    bool salted;
  } cases[] = {{1, false}, {1, true}, {28, true}, {29, true}, {30, true}, {32, false}, {33, false}, {126, true}};
  for (const auto& tc : cases) {
    for (bool preserve : {false, true}) {
      std::vector<uint8_t> rawFast = RawOf(Password(tc.length), tc.salted ? testSalt : nullptr);
      std::vector<uint8_t> rawReference = rawFast;
      uint8_t key[16], iv[16], refKey[16], refIv[16];
      DeriveKeyFromRaw(rawFast.data(), rawFast.size(), preserve, key, iv);
      ReferenceDerivation(rawReference, preserve, refKey, refIv);
      SCOPED_TRACE(testing::Message() << tc.length << " characters, salt " << tc.salted << ", preserve " << preserve);
      EXPECT_EQ(memcmp(key, refKey, 16), 0);
      EXPECT_EQ(memcmp(iv, refIv, 16), 0);
      // The raw buffer is left exactly as the plain derivation leaves it.
      EXPECT_EQ(rawFast, rawReference);
    }
  }
}

TEST(PasswordCipher, KeyFormsDifferOnlyWhereBlocksAreRewritten) {
  const struct {
    size_t length;
    bool salted;
    bool formsDiffer;
  } cases[] = {{28, true, false}, {29, true, true}, {32, false, false}, {33, false, true}};
  for (const auto& tc : cases) {
    const std::string password = Password(tc.length);
    const uint8_t* salt = tc.salted ? testSalt : nullptr;
    PasswordCipher older, newer;
    // The forms are cache keys too: the second call must not take the first one's key.
    ASSERT_TRUE(older.SetPasswordKey(password.c_str(), salt, false, false, false));
    ASSERT_TRUE(newer.SetPasswordKey(password.c_str(), salt, false, false, true));
    EXPECT_EQ(KeyOf(older) != KeyOf(newer), tc.formsDiffer) << tc.length << " characters";
    for (bool preserve : {false, true}) {
      std::vector<uint8_t> raw = RawOf(password, salt);
      uint8_t key[16], iv[16];
      DeriveKeyFromRaw(raw.data(), raw.size(), preserve, key, iv);
      const PasswordCipher& c = preserve ? newer : older;
      EXPECT_EQ(KeyOf(c), std::vector<uint8_t>(key, key + 16));
      EXPECT_EQ(IvOf(c), std::vector<uint8_t>(iv, iv + 16));
    }
  }
}

TEST(PasswordCipher, CacheKeepsSaltedAndUnsaltedApart) {
  const uint8_t zeroSalt[8] = {};
  PasswordCipher withSalt, without, again;
  ASSERT_TRUE(withSalt.SetPasswordKey("secret", zeroSalt, false, false, true));
  ASSERT_TRUE(without.SetPasswordKey("secret", nullptr, false, false, true));
  std::vector<uint8_t> raw = RawOf("secret", nullptr);
  uint8_t key[16], iv[16];
  DeriveKeyFromRaw(raw.data(), raw.size(), true, key, iv);
  EXPECT_EQ(KeyOf(without), std::vector<uint8_t>(key, key + 16));
  EXPECT_NE(KeyOf(withSalt), KeyOf(without));
  // Another salt of the same password is another key.
  ASSERT_TRUE(again.SetPasswordKey("secret", testSalt, false, false, true));
  EXPECT_NE(KeyOf(again), KeyOf(withSalt));
  // Still correct after the cache was wiped.
  WipeKeyCache();
  ASSERT_TRUE(again.SetPasswordKey("secret", nullptr, false, false, true));
  EXPECT_EQ(KeyOf(again), std::vector<uint8_t>(key, key + 16));
}

TEST(PasswordCipher, RoundTripAndChainRestartOnEveryKeying) {
  std::vector<uint8_t> plain(100);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = uint8_t(i * 13);
  PasswordCipher enc, dec;
  ASSERT_TRUE(enc.SetPasswordKey("pass word", testSalt, true, false, false));
  std::vector<uint8_t> data = plain;
  enc.EncryptBlocks(data.data(), 48);
  enc.EncryptBlocks(data.data() + 48, 52);  // 48 more bytes; the last 4 stay as they are
  EXPECT_TRUE(std::equal(data.begin() + 96, data.end(), plain.begin() + 96));
  const std::vector<uint8_t> cipher = data;
  ASSERT_TRUE(dec.SetPasswordKey("pass word", testSalt, false, false, false));
  dec.DecryptBlocks(data.data(), 96);
  EXPECT_EQ(data, plain);
  // Keying again (now from the cache) starts the chain over at the initial vector.
  data = cipher;
  ASSERT_TRUE(dec.SetPasswordKey("pass word", testSalt, false, false, false));
  dec.DecryptBlocks(data.data(), 96);
  EXPECT_EQ(data, plain);
}

TEST(PasswordCipher, EmptyPasswordOrLegacyKeepsState) {
  PasswordCipher c;
  ASSERT_TRUE(c.SetPasswordKey("x", nullptr, false, false, false));
  std::vector<uint8_t> data(32, 7);
  c.DecryptBlocks(data.data(), 32);
  const std::vector<uint8_t> key = KeyOf(c);
  uint8_t chain[16];
  memcpy(chain, c.aes.chainValue, 16);
  EXPECT_TRUE(c.SetPasswordKey("", testSalt, false, false, true));
  EXPECT_TRUE(c.SetPasswordKey("other", testSalt, false, true, true));
  EXPECT_EQ(KeyOf(c), key);
  EXPECT_EQ(memcmp(c.aes.chainValue, chain, 16), 0);
}

TEST(PasswordCipher, LongestPasswords) {
  PasswordCipher c;
  // 126 characters: 252 raw bytes plus the salt.
  const std::string longest = Password(126);
  ASSERT_TRUE(c.SetPasswordKey(longest.c_str(), testSalt, false, false, false));
  std::vector<uint8_t> raw = RawOf(longest, testSalt);
  ASSERT_EQ(raw.size(), 260u);
  uint8_t key[16], iv[16];
  DeriveKeyFromRaw(raw.data(), raw.size(), false, key, iv);
  EXPECT_EQ(KeyOf(c), std::vector<uint8_t>(key, key + 16));
  // 127 characters have no key: refused, and the cipher does not keep the previous key.
  EXPECT_FALSE(c.SetPasswordKey(Password(127).c_str(), testSalt, false, false, false));
  EXPECT_EQ(KeyOf(c), std::vector<uint8_t>(16, 0));
}

}  // namespace
}  // namespace qiz
