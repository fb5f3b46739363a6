// The writer's side of encryption: entry data and headers are encrypted with AES-128 CBC under a
// key derived from the password and a fresh random salt, so the extractor's PasswordCipher can
// undo them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/password_cipher.h"

namespace qiz {

// Key forms: the unpack version written into encrypted entries and the main header's encryption
// version. 36 selects the form where hashing never rewrites the password bytes.
constexpr uint8_t KeyFormOlder = 29;
constexpr uint8_t KeyFormNewer = 36;

// Fresh salt from the system's random source; false when that source failed.
bool MakeSalt(uint8_t salt[8]);

// True when a key can be derived from the password: it is not empty, has at most
// MaxKeyPasswordLength characters and converts to UTF-16.
bool PasswordUsable(const char* password);

// Encrypts one entry's packed bytes as they arrive; the output length is the input length
// rounded up to a whole block (the last block is filled with zeros).
class StreamEncryptor {
 public:
  ~StreamEncryptor();
  // Keys the cipher; false when the password has no key (see PasswordUsable).
  bool start(const char* password, const uint8_t salt[8], uint8_t keyForm);
  // Appends the ciphertext of every whole block now available to `out`; a partial block waits.
  void update(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  // Fills and appends the last partial block, if any.
  void finish(std::vector<uint8_t>& out);
  // Size the packed data will have for `size` plain bytes.
  static uint64_t EncryptedSize(uint64_t size) { return (size + 15) & ~uint64_t(15); }

 private:
  PasswordCipher cipher_;
  uint8_t pending_[16] = {};
  size_t pendingSize_ = 0;
};

// A header as stored in an archive with encrypted headers: the salt, then the header encrypted
// after filling it with zeros to a multiple of 16 bytes. Empty when the password has no key.
std::vector<uint8_t> EncryptHeader(const uint8_t* header, size_t size, const char* password,
                                   const uint8_t salt[8], uint8_t keyForm);

}  // namespace qiz
