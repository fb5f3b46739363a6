// SHA-1 for the password key derivation.
//
// The digest words equal those of standard SHA-1 over the same bytes. Two properties differ from a
// general-purpose hash and the key derivation depends on both:
//  - the result is the five chaining words, not 20 bytes;
//  - with preserveInput false, every 64-byte block that the compression function takes directly
//    from the caller's buffer is overwritten there with the expanded message words W[64..79]
//    (little-endian, W[64 + k] at byte offset 4k). With preserveInput true the caller's bytes are
//    never touched.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qiz {

struct Sha1State {
  uint32_t state[5];   // chaining values h0..h4
  uint32_t count[2];   // message length in bits: low word, high word
  uint8_t buffer[64];  // bytes of the current, incomplete block
};

// Starts a new hash.
void Sha1Init(Sha1State& context);

// Hashes `length` more bytes. With preserveInput false, whole blocks taken straight from `data`
// are overwritten with their expanded message words (see above).
void Sha1Update(Sha1State& context, uint8_t* data, size_t length, bool preserveInput);

// Pads, writes the five state words to `digest` and wipes the context. Never changes caller data.
void Sha1Final(Sha1State& context, uint32_t digest[5], bool preserveInput);

// The compression function over one 64-byte block.
void Sha1Transform(uint32_t state[5], uint8_t block[64], bool preserveInput);

// True when the SHA instruction-set extensions are in use (for the benchmark's report).
bool Sha1UsesCpuExtensions();

}  // namespace qiz
