// AES-128 (FIPS-197) in CBC mode for encrypted headers and entry data.
//
// The CBC chaining value lives in the object, so consecutive calls continue one stream. Decryption
// works in place. The portable code is table driven with tables computed at run time; AES-NI is
// used instead when the processor has it (same results).
#pragma once
#include <cstdint>

namespace qiz {

enum AesDirection : int { AesEncrypt = 0, AesDecrypt = 1 };

class AesDecryptor {
 public:
  AesDecryptor();  // builds the process-wide tables on first use
  ~AesDecryptor();  // wipes the key schedule and chaining value
  AesDecryptor(const AesDecryptor&) = delete;
  AesDecryptor& operator=(const AesDecryptor&) = delete;

  // Sets the chaining value to `iv` and expands `key`. For decryption, round keys 1 to 9 are
  // converted with InvMixColumns (equivalent inverse cipher).
  void AesInit(AesDirection direction, const uint8_t key[16], const uint8_t iv[16]);

  // Decrypts length / 16 whole blocks from input to output (which may be the same buffer); any
  // remainder is ignored. Returns the bytes processed, 0 when input is absent or length <= 0.
  int32_t AesDecryptCbc(const uint8_t* input, int32_t length, uint8_t* output);

  // The writer's counterpart (object initialised with AesEncrypt): encrypts whole blocks the same
  // way, chaining across calls. Returns the bytes processed.
  int32_t AesEncryptCbc(const uint8_t* input, int32_t length, uint8_t* output);

  // Erases key schedule and chaining value.
  void wipe();

  int direction = AesDecrypt;
  uint8_t chainValue[16] = {};
  uint8_t roundKeys[11][16] = {};
};

// True when AES-NI is in use (for the benchmark's report).
bool AesUsesCpuExtensions();

}  // namespace qiz
