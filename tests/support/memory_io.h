// Test helper: packed input from memory (optionally in small pieces or failing at a point) and
// output collected in memory.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/unpack_io.h"

namespace qiz {
namespace test {

class MemoryIo : public UnpackIo {
 public:
  explicit MemoryIo(std::vector<uint8_t> packed = {}) : input(std::move(packed)) {}

  int32_t read(uint8_t* buffer, int32_t count) override {
    reads++;
    if (failAt >= 0 && position >= size_t(failAt)) return -1;
    size_t n = input.size() - position;
    if (n > size_t(count)) n = size_t(count);
    if (chunk > 0 && n > chunk) n = chunk;
    if (n) memcpy(buffer, input.data() + position, n);
    position += n;
    return int32_t(n);
  }
  bool write(const uint8_t* bytes, uint32_t count) override {
    output.insert(output.end(), bytes, bytes + count);
    writes++;
    return true;
  }

  // Feeds a new entry's packed data (for solid runs), keeping the output.
  void next(std::vector<uint8_t> packed) {
    input = std::move(packed);
    position = 0;
  }

  std::vector<uint8_t> input;
  size_t position = 0;
  size_t chunk = 0;       // when non-zero, at most this many bytes per read
  int64_t failAt = -1;    // when >= 0, reads from this position on fail
  std::vector<uint8_t> output;
  int reads = 0;
  int writes = 0;
};

}  // namespace test
}  // namespace qiz
