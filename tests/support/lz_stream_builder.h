// Test helper: hand-builds LZ streams symbol by symbol, for decoder tests that need exact
// control over tables, codes and damaged fields. Matches are coded the plain way (a length
// symbol, a distance slot, extra bits, the low-distance code).
#pragma once
#include <cstdint>
#include <vector>

#include "tests/support/bit_writer.h"

namespace qiz {
namespace test {

// Code lengths of the four LZ tables in stream order: main 299, distance 60, low distance 17,
// repeat length 28.
struct LzLengths {
  uint8_t v[404] = {};
  static LzLengths Uniform();  // every symbol present with a fixed length per table
};

// Canonical codes for a set of lengths, assigned by length then by symbol.
struct CanonicalCode {
  std::vector<uint32_t> code;
  std::vector<uint8_t> length;
  void build(const uint8_t* lengths, uint32_t count);
};

class LzStreamBuilder {
 public:
  // A table header: byte alignment, LZ block, keep bit, the bit-length code, then the 404
  // lengths as differences from `previous` (coded one by one, no runs).
  void tables(const LzLengths& lengths, bool keep = false);
  // Raw access for damaged or unusual table headers.
  BitWriter& bits() { return out; }

  void literal(uint8_t b) { mainSymbol(b); }
  void literals(const char* text);
  // A match with a long-distance code (symbols 271..298); `length` is the number of bytes the
  // decoder copies (the distance bonus is taken into account).
  void match(uint32_t length, uint32_t distance);
  // Same, but the low 4 bits of a long distance are coded by the low-distance repeat symbol.
  void matchLowRepeat(uint32_t length, uint32_t distance);
  void repeatLast() { mainSymbol(258); }
  void oldDistance(uint32_t index, uint32_t length);  // symbols 259..262
  void shortDistance(uint32_t distance);              // symbols 263..270, length 2
  void filterRecord(const std::vector<uint8_t>& body, uint8_t first);  // symbol 257
  void newTablesFollow() { mainSymbol(256); out.putBit(1); }
  void endEntry(bool nextEntryHasNewTables = true) {
    mainSymbol(256);
    out.putBit(0);
    out.putBit(nextEntryHasNewTables ? 1 : 0);
  }

  void mainSymbol(uint32_t s) { put(mainCode, s); }
  void distSymbol(uint32_t s) { put(distCode, s); }
  void lowSymbol(uint32_t s) { put(lowCode, s); }
  void repSymbol(uint32_t s) { put(repCode, s); }

  // The stream with zero padding behind it.
  std::vector<uint8_t> finish();

 private:
  void put(const CanonicalCode& c, uint32_t s);
  void lengthSymbol(uint32_t lengthCode, uint32_t firstSymbol, const CanonicalCode& c);
  void distanceCode(uint32_t distance, bool lowRepeat);

  BitWriter out;
  LzLengths previous;
  CanonicalCode mainCode, distCode, lowCode, repCode;
};

// Decodes `stream` with a fresh Unpacker and returns the output (destSize defaults to
// "unbounded").
std::vector<uint8_t> DecodeStream(const std::vector<uint8_t>& stream, int64_t destSize = INT64_MAX,
                                  int version = 29);

}  // namespace test
}  // namespace qiz
