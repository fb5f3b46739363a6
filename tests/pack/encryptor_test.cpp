/*
 * Checks the encrypting side against PasswordCipher, the decrypting side. A StreamEncryptor fed in
 * uneven pieces must give output that decrypts to the plain bytes followed by zeros. EncryptHeader
 * must store the salt and then the encrypted header, and passwords and salts must keep their
 * limits. All decryption here uses the fixed salt below.
 */
#include "pack/encryptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qiz {
namespace {

const uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};

// Takes the data by value and decrypts that copy. Any key form of KeyFormNewer or above sets the
// last SetPasswordKey argument, so both forms get checked.
std::vector<uint8_t> Decrypt(std::vector<uint8_t> data, const char* password, uint8_t keyForm) {
  PasswordCipher c;
  EXPECT_TRUE(c.SetPasswordKey(password, salt, false, false, keyForm >= KeyFormNewer));
  c.DecryptBlocks(data.data(), data.size());
  return data;
}

TEST(StreamEncryptor, PiecesGiveOneCbcStreamWithZeroFill) {
  for (uint8_t form : {KeyFormOlder, KeyFormNewer}) {
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 100u, 1000u}) {
      std::vector<uint8_t> plain(size);
      for (size_t i = 0; i < size; i++) plain[i] = uint8_t(i * 31 + 1);
      StreamEncryptor e;
      ASSERT_TRUE(e.start("pieces", salt, form));
      std::vector<uint8_t> out;
      // Uneven pieces, so that blocks straddle calls.
      for (size_t at = 0, piece = 1; at < size; at += piece, piece = piece % 23 + 3)
        e.update(plain.data() + at, std::min(piece, size - at), out);
      // The pieces run 1, 4, 7, 10 bytes and so on. The first 16-byte block is therefore completed
      // only in the fourth update call (1+4+7 = 12, then 10 more).
      e.finish(out);
      ASSERT_EQ(out.size(), StreamEncryptor::EncryptedSize(size));
      std::vector<uint8_t> expected = plain;
      expected.resize(out.size(), 0);
      EXPECT_EQ(Decrypt(out, "pieces", form), expected) << size << " bytes, form " << int(form);
      if (size >= 16) {
        EXPECT_NE(std::vector<uint8_t>(out.begin(), out.begin() + 16),
                  std::vector<uint8_t>(plain.begin(), plain.begin() + 16));
      }
    }
  }
}

TEST(EncryptHeader, SaltThenFilledCipherBlocks) {
  std::vector<uint8_t> header(27);
  for (size_t i = 0; i < header.size(); i++) header[i] = uint8_t(0xC0 + i);
  const std::vector<uint8_t> stored = EncryptHeader(header.data(), header.size(), "hdr", salt, KeyFormOlder);
  // The 27 header bytes are filled out to two 16-byte blocks, 32 bytes, stored after the 8 salt
  // bytes.
  ASSERT_EQ(stored.size(), 8u + 32u);
  EXPECT_EQ(memcmp(stored.data(), salt, 8), 0);
  std::vector<uint8_t> plain = Decrypt(std::vector<uint8_t>(stored.begin() + 8, stored.end()), "hdr", KeyFormOlder);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), plain.begin()));
  // A wrong password does not give the header back.
  PasswordCipher wrong;
  // This password differs from the right one only in the case of one letter.
  wrong.SetPasswordKey("hdR", salt, false, false, false);
  std::vector<uint8_t> garbage(stored.begin() + 8, stored.end());
  wrong.DecryptBlocks(garbage.data(), garbage.size());
  EXPECT_FALSE(std::equal(header.begin(), header.end(), garbage.begin()));
  // An empty password yields no output.
  EXPECT_TRUE(EncryptHeader(header.data(), header.size(), "", salt, KeyFormOlder).empty());
}

TEST(Encryptor, PasswordsAndSalts) {
  EXPECT_FALSE(PasswordUsable(""));
  EXPECT_TRUE(PasswordUsable("x"));
  EXPECT_TRUE(PasswordUsable(std::string(126, 'p').c_str()));
  EXPECT_FALSE(PasswordUsable(std::string(127, 'p').c_str()));
  uint8_t a[8], b[8];
  ASSERT_TRUE(MakeSalt(a));
  ASSERT_TRUE(MakeSalt(b));
  EXPECT_NE(memcmp(a, b, 8), 0);
}

}  // namespace
}  // namespace qiz
