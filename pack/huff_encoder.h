// Bit output of the compressors and the canonical Huffman codes of the LZ coder.
// Bits are written most significant first, the order the decoder's bit input reads them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qiz {

class BitWriter {
 public:
  // Appends the low `count` bits of `value` (count 0..32), most significant first.
  void putBits(uint32_t value, int count) {
    if (count == 0) return;
    acc_ = (acc_ << count) | (value & (count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1)));
    accBits_ += count;
    while (accBits_ >= 8) {
      accBits_ -= 8;
      bytes_.push_back(uint8_t(acc_ >> accBits_));
    }
  }
  // Pads with zero bits up to the next byte boundary.
  void alignToByte() {
    if (accBits_ > 0) putBits(0, 8 - accBits_);
  }
  uint64_t bitCount() const { return uint64_t(bytes_.size()) * 8 + uint64_t(accBits_); }
  // The complete bytes written so far (a partial last byte is not included).
  std::vector<uint8_t>& bytes() { return bytes_; }
  // Moves the complete bytes out, keeping a partial byte for later bits.
  std::vector<uint8_t> takeBytes() {
    std::vector<uint8_t> out;
    out.swap(bytes_);
    return out;
  }
  void clear() {
    bytes_.clear();
    acc_ = 0;
    accBits_ = 0;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int accBits_ = 0;
};

// Longest code the decoder's tables resolve.
constexpr int MaxCodeLength = 15;
// Largest alphabet the code builder takes.
constexpr int MaxHuffSymbols = 512;

// Code lengths (0 = unused) of an optimal prefix code for `count` symbols with the given
// frequencies, no code longer than `maxLength`. A single used symbol gets length 1.
void BuildCodeLengths(const uint32_t* freqs, int count, int maxLength, uint8_t* lengths);

// Canonical codes for the lengths, assigned the way the decoder's table builder expects:
// shorter codes first, and within one length in increasing symbol order.
void BuildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes);

// One alphabet's code: lengths and codes side by side.
struct HuffCode {
  std::vector<uint8_t> lengths;
  std::vector<uint16_t> codes;

  void build(const uint32_t* freqs, int count, int maxLength = MaxCodeLength) {
    lengths.assign(size_t(count), 0);
    codes.assign(size_t(count), 0);
    BuildCodeLengths(freqs, count, maxLength, lengths.data());
    BuildCanonicalCodes(lengths.data(), count, codes.data());
  }
  // The code for lengths chosen elsewhere (they must form a prefix code).
  void assign(const uint8_t* codeLengths, int count) {
    lengths.assign(codeLengths, codeLengths + count);
    codes.assign(size_t(count), 0);
    BuildCanonicalCodes(lengths.data(), count, codes.data());
  }
  void put(BitWriter& out, int symbol) const { out.putBits(codes[size_t(symbol)], lengths[size_t(symbol)]); }
  uint32_t cost(int symbol) const { return lengths[size_t(symbol)]; }
};

}  // namespace qiz
