#include "crypto/password_cipher.h"

#include <cstring>

#include "crypto/sha1.h"
#include "platform/memory_wipe.h"
#include "platform/text.h"

namespace qiz {

namespace {

constexpr size_t MaxRawSize = 264;  // 2 x 128 units of password + 8 bytes of salt
constexpr uint32_t DerivationRounds = 0x40000;
constexpr size_t PasswordFieldSize = 128;

struct KeyCacheEntry {
  char password[PasswordFieldSize];
  bool saltPresent;
  uint8_t salt[8];
  bool preserveInput;
  uint8_t key[16];
  uint8_t iv[16];
};

// Process-wide; filled round-robin. The destructor wipes it when the process ends normally;
// other ends call WipeKeyCache.
struct KeyCache {
  KeyCacheEntry entries[4] = {};
  uint32_t nextSlot = 0;
  ~KeyCache() { WipeMemory(this, sizeof *this); }
};
KeyCache keyCache;

bool CacheEntryMatches(const KeyCacheEntry& e, const char* password, const uint8_t* salt, bool preserveInput) {
  if (strncmp(e.password, password, PasswordFieldSize) != 0) return false;
  if (e.saltPresent != (salt != nullptr)) return false;
  if (salt != nullptr && memcmp(e.salt, salt, 8) != 0) return false;
  return e.preserveInput == preserveInput;
}

// Password as UTF-16 low byte first, then the salt. 0 when the password has no such form.
size_t BuildRaw(const char* password, const uint8_t* salt, uint8_t raw[MaxRawSize]) {
  WideChar wide[128];
  const bool converted = AnsiToWide(password, wide, 127);
  wide[127] = 0;
  size_t rawLength = 0;
  if (converted) {
    const size_t units = WideLength(wide);
    rawLength = WideToBytes(wide, raw, units);
    if (rawLength != 2 * units) rawLength = 0;
  }
  WipeMemory(wide, sizeof wide);
  if (rawLength == 0) return 0;
  if (salt != nullptr) {
    memcpy(raw + rawLength, salt, 8);
    rawLength += 8;
  }
  return rawLength;
}

}  // namespace

void DeriveKeyFromRaw(uint8_t* raw, size_t rawLength, bool preserveInput, uint8_t key[16], uint8_t iv[16]) {
  // The hashed stream is raw, counter, raw, counter... round by round. Feeding it in long runs
  // gives the same hash as two updates per round without their per-call cost, which dominates
  // for short passwords, with one exception: without preserveInput, an update that can take a
  // whole block straight from raw rewrites that block in raw (see Sha1Update), and later rounds
  // hash the rewritten bytes. That happens when the bytes already buffered in the hash (j) and
  // the raw length leave a whole block inside raw: j + rawLength >= 128. Those rounds go through
  // Sha1Update on raw itself; all others are gathered in `stream`.
  Sha1State c;
  Sha1Init(c);
  uint32_t digest[5];
  const size_t roundLength = rawLength + 3;
  uint8_t stream[4096 + MaxRawSize + 3];
  const size_t streamRounds = sizeof stream / roundLength - 1;
  size_t slots = 0;        // rounds gathered in stream
  size_t rawSlots = 0;     // leading slots that already hold the current raw bytes
  uint64_t hashed = 0;     // bytes hashed or gathered so far
  for (uint32_t i = 0; i < DerivationRounds; i++) {
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    const size_t buffered = size_t(hashed % 64);
    if (!preserveInput && buffered + rawLength >= 128) {
      if (slots > 0) Sha1Update(c, stream, slots * roundLength, true);
      slots = 0;
      rawSlots = 0;  // raw is about to change
      Sha1Update(c, raw, rawLength, false);
      Sha1Update(c, counter, 3, false);
    } else {
      uint8_t* slot = stream + slots * roundLength;
      if (slots >= rawSlots) {
        memcpy(slot, raw, rawLength);
        rawSlots = slots + 1;
      }
      memcpy(slot + rawLength, counter, 3);
      slots++;
    }
    hashed += roundLength;
    if (i % 0x4000 == 0 || slots == streamRounds) {
      if (slots > 0) Sha1Update(c, stream, slots * roundLength, true);
      slots = 0;
    }
    if (i % 0x4000 == 0) {
      Sha1State copy = c;
      Sha1Final(copy, digest, preserveInput);
      iv[i / 0x4000] = uint8_t(digest[4]);
    }
  }
  if (slots > 0) Sha1Update(c, stream, slots * roundLength, true);
  Sha1Final(c, digest, preserveInput);
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = uint8_t(digest[k] >> (8 * j));
  WipeMemory(digest, sizeof digest);
  WipeMemory(stream, sizeof stream);
  WipeMemory(&c, sizeof c);
}

PasswordCipher::~PasswordCipher() {
  WipeMemory(aesKey, sizeof aesKey);
  WipeMemory(aesIv, sizeof aesIv);
}

bool PasswordCipher::SetPasswordKey(const char* password, const uint8_t* salt, bool encrypt, bool legacyOnly,
                                    bool preserveInput) {
  if (password == nullptr || password[0] == 0 || legacyOnly) return true;
  bool keyed = true;
  const KeyCacheEntry* hit = nullptr;
  for (const KeyCacheEntry& e : keyCache.entries) {
    if (CacheEntryMatches(e, password, salt, preserveInput)) {
      hit = &e;
      break;
    }
  }
  if (hit != nullptr) {
    memcpy(aesKey, hit->key, 16);
    memcpy(aesIv, hit->iv, 16);
  } else {
    uint8_t raw[MaxRawSize];
    const size_t rawLength = strlen(password) < PasswordFieldSize ? BuildRaw(password, salt, raw) : 0;
    if (rawLength == 0) {
      keyed = false;
      memset(aesKey, 0, 16);
      memset(aesIv, 0, 16);
    } else {
      DeriveKeyFromRaw(raw, rawLength, preserveInput, aesKey, aesIv);
      KeyCacheEntry& e = keyCache.entries[keyCache.nextSlot];
      memset(e.password, 0, sizeof e.password);
      strncpy(e.password, password, sizeof e.password - 1);
      e.saltPresent = salt != nullptr;
      if (salt != nullptr) memcpy(e.salt, salt, 8); else memset(e.salt, 0, 8);
      e.preserveInput = preserveInput;
      memcpy(e.key, aesKey, 16);
      memcpy(e.iv, aesIv, 16);
      keyCache.nextSlot = (keyCache.nextSlot + 1) % 4;
    }
    WipeMemory(raw, sizeof raw);
  }
  aes.AesInit(encrypt ? AesEncrypt : AesDecrypt, aesKey, aesIv);
  return keyed;
}

void PasswordCipher::DecryptBlocks(uint8_t* buffer, size_t size) {
  aes.AesDecryptCbc(buffer, int32_t(size & ~size_t(15)), buffer);
}

void PasswordCipher::EncryptBlocks(uint8_t* buffer, size_t size) {
  aes.AesEncryptCbc(buffer, int32_t(size & ~size_t(15)), buffer);
}

void WipeKeyCache() {
  WipeMemory(&keyCache, sizeof keyCache);
}

}  // namespace qiz
