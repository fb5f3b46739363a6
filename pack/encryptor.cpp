/*
 * Encrypts a stream in 16-byte blocks, carrying any partial block between calls in a buffer that
 * the destructor wipes. start must come before update, and finish flushes the tail zero-padded, so
 * output grows only in whole blocks. EncryptHeader runs that sequence once behind the 8-byte salt.
 */
#include "pack/encryptor.h"

#include <algorithm>
#include <cstring>

#include "platform/memory_wipe.h"
#include "platform/random.h"
#include "platform/text.h"

namespace qiz {

bool MakeSalt(uint8_t salt[8]) { return FillRandom(salt, 8); }

bool PasswordUsable(const char* password) {
  if (password == nullptr || password[0] == 0 || strlen(password) > 127) return false;
  WideChar wide[128];
  const bool converted = AnsiToWide(password, wide, 127);
  // The wide copy exists only to test the conversion; it is wiped because it holds the password.
  WipeMemory(wide, sizeof wide);
  return converted;
}

StreamEncryptor::~StreamEncryptor() { WipeMemory(pending_, sizeof pending_); }

bool StreamEncryptor::start(const char* password, const uint8_t salt[8], uint8_t keyForm) {
  // Reset before the password check so that a failed start leaves no stale bytes for finish to
  // flush.
  pendingSize_ = 0;
  if (!PasswordUsable(password)) return false;
  return cipher_.SetPasswordKey(password, salt, true, false, keyForm >= KeyFormNewer);
}

void StreamEncryptor::update(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (pendingSize_ > 0) {
    const size_t take = std::min(size, 16 - pendingSize_);
    memcpy(pending_ + pendingSize_, data, take);
    pendingSize_ += take;
    data += take;
    size -= take;
    // Example: 10 pending bytes plus 3 new ones make 13, so nothing is emitted yet.
    if (pendingSize_ < 16) return;
    cipher_.EncryptBlocks(pending_, 16);
    out.insert(out.end(), pending_, pending_ + 16);
    pendingSize_ = 0;
  }
  // Rounds down to a multiple of 16: 37 bytes give 32 encrypted now and 5 kept pending.
  const size_t whole = size & ~size_t(15);
  if (whole > 0) {
    const size_t at = out.size();
    out.insert(out.end(), data, data + whole);
    // The bytes are encrypted in place inside out, only after they have been appended.
    cipher_.EncryptBlocks(out.data() + at, whole);
  }
  memcpy(pending_, data + whole, size - whole);
  pendingSize_ = size - whole;
}

void StreamEncryptor::finish(std::vector<uint8_t>& out) {
  // Nothing pending means the input ended on a block boundary, so no padding block is added.
  if (pendingSize_ == 0) return;
  memset(pending_ + pendingSize_, 0, 16 - pendingSize_);
  cipher_.EncryptBlocks(pending_, 16);
  out.insert(out.end(), pending_, pending_ + 16);
  pendingSize_ = 0;
}

std::vector<uint8_t> EncryptHeader(const uint8_t* header, size_t size, const char* password,
                                   const uint8_t salt[8], uint8_t keyForm) {
  StreamEncryptor encryptor;
  if (!encryptor.start(password, salt, keyForm)) return {};
  // The salt goes first; a failed start returned empty above, not a bare salt.
  std::vector<uint8_t> out(salt, salt + 8);
  encryptor.update(header, size, out);
  encryptor.finish(out);
  return out;
}

}  // namespace qiz
