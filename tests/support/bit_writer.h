// Test helper: writes bits most significant first, the order the decoder reads them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qiz {
namespace test {

class BitWriter {
 public:
  // Appends the low `count` bits of `value` (count 0..32).
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) putBit((value >> i) & 1);
  }
  void putBit(uint32_t bit) {
    if (used == 0) bytes.push_back(0);
    if (bit) bytes.back() |= uint8_t(0x80 >> used);
    used = (used + 1) & 7;
  }
  void alignToByte() { used = 0; }
  void putByte(uint8_t b) { put(b, 8); }
  // The variable-length number code of filter records and programs, shortest form.
  void putNumber(uint32_t v) {
    if (v < 16) {
      put(0, 2);
      put(v, 4);
    } else if (v < 256) {
      put(1, 2);
      put(v, 8);
    } else if (v >= 0xFFFFFF00u) {
      put(1, 2);
      put(0, 4);
      put(v & 0xFF, 8);
    } else if (v < 0x10000) {
      put(2, 2);
      put(v, 16);
    } else {
      put(3, 2);
      put(v, 32);
    }
  }
  size_t bitCount() const { return bytes.size() * 8 - (used ? 8 - used : 0); }

  std::vector<uint8_t> bytes;

 private:
  int used = 0;  // bits used in the last byte, 0 = byte complete
};

}  // namespace test
}  // namespace qiz
