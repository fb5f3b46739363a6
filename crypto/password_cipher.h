// Keys from passwords, and AES-128 CBC over archive data.
//
// A key and initial vector are derived from the password (as UTF-16, low byte first) and an
// optional 8-byte salt by 262144 rounds of SHA-1. Derivation is the slowest single step of the
// program, so the last four results are kept in a process-wide cache.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/aes.h"

namespace qiz {

// Longest password, in characters, that a key can be derived from (the UTF-16 form needs room
// for its terminator in 127 units).
constexpr size_t MaxKeyPasswordLength = 126;

class PasswordCipher {
 public:
  PasswordCipher() = default;
  ~PasswordCipher();  // wipes key and vector
  PasswordCipher(const PasswordCipher&) = delete;
  PasswordCipher& operator=(const PasswordCipher&) = delete;

  // Prepares the cipher for `password` (narrow, at most 127 characters) and `salt` (8 bytes, or
  // null for none). encrypt selects the direction (the extractor always decrypts; the writer
  // encrypts). preserveInput selects the key form: true for unpack version 36 and later.
  // An empty password or legacyOnly leaves everything unchanged. Every other call restarts the
  // CBC chain at the initial vector, also when the key comes from the cache.
  // Returns false when no key can be derived from the password (longer than
  // MaxKeyPasswordLength characters, or not convertible to UTF-16): the cipher is then keyed with
  // zeros, so that data decrypts to garbage and fails its check instead of passing under an
  // earlier key.
  bool SetPasswordKey(const char* password, const uint8_t* salt, bool encrypt, bool legacyOnly,
                      bool preserveInput);

  // Decrypts the whole 16-byte blocks of buffer in place, continuing the chain.
  void DecryptBlocks(uint8_t* buffer, size_t size);
  // Encrypts the whole 16-byte blocks of buffer in place, continuing the chain (writer).
  void EncryptBlocks(uint8_t* buffer, size_t size);

  AesDecryptor aes;
  uint8_t aesKey[16] = {};
  uint8_t aesIv[16] = {};
};

// The derivation itself over the raw bytes (UTF-16 password followed by the salt), without the
// cache. With preserveInput false, `raw` is changed as the hash expands blocks in place; the key
// depends on that. rawLength is at most 264.
void DeriveKeyFromRaw(uint8_t* raw, size_t rawLength, bool preserveInput, uint8_t key[16], uint8_t iv[16]);

// Erases every entry of the key cache (at the end of a run and before the process ends).
void WipeKeyCache();

}  // namespace qiz
