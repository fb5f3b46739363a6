// Inputs and byte sources for the PPM tests and the bench.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/unpack_io.h"

namespace qiz {

// Deterministic text-like data: words, punctuation and line breaks drawn by a seeded generator,
// with a vocabulary of `vocabulary` words (a larger vocabulary fills the model faster).
std::vector<uint8_t> MakeTextLike(uint32_t size, uint32_t seed, uint32_t vocabulary = 400);
// Bytes with no structure at all.
std::vector<uint8_t> MakeNoise(uint32_t size, uint32_t seed);

// Hands out a byte vector one byte at a time; 0 past its end, as the Unpacker does.
class MemoryByteSource : public PpmByteSource {
 public:
  explicit MemoryByteSource(const std::vector<uint8_t>& bytes) : data(bytes) {}
  uint8_t getChar() override { return pos < data.size() ? data[pos++] : (++pos, 0); }
  size_t position() const { return pos; }

 private:
  const std::vector<uint8_t>& data;
  size_t pos = 0;
};

}  // namespace qiz
