/*
 * Writes LZ streams symbol by symbol: tables() writes a table header and builds canonical codes
 * from the four length sets, and every later symbol is coded with those codes through put. Tables
 * must therefore be written before any literal, match or record, and a new table header replaces
 * the codes used from then on. Lengths are coded as differences from the last header unless keep
 * is false, which zeroes them first. DecodeStream feeds the result to an Unpacker through
 * MemoryIo.
 */
#include "tests/support/lz_stream_builder.h"

#include <cassert>
#include <cstring>

#include "tests/support/memory_io.h"
#include "unpack/lz_tables.h"
#include "unpack/unpacker.h"

namespace qiz {
namespace test {

LzLengths LzLengths::Uniform() {
  LzLengths l;
  // Each table leaves part of its code space unused, as the counts in the comments show.
  memset(l.v, 9, 299);         // 299 of 512 codes
  memset(l.v + 299, 6, 60);    // 60 of 64
  memset(l.v + 359, 5, 17);    // 17 of 32
  memset(l.v + 376, 5, 28);    // 28 of 32
  return l;
}

// Example: lengths {2, 1, 2} give symbol 1 code 0 in one bit, then symbols 0 and 2 codes 10 and
// 11. Symbols of length 0 get no real code.
void CanonicalCode::build(const uint8_t* lengths, uint32_t count) {
  code.assign(count, 0);
  length.assign(lengths, lengths + count);
  uint32_t next = 0;
  for (uint32_t l = 1; l <= 15; l++) {
    for (uint32_t s = 0; s < count; s++)
      if (length[s] == l) code[s] = next++;
    // Shifting after each length keeps the codes prefix-free as they grow one bit longer.
    next <<= 1;
  }
}

void LzStreamBuilder::tables(const LzLengths& lengths, bool keep) {
  out.alignToByte();
  out.putBit(0);
  out.putBit(keep ? 1 : 0);
  // Zeroed previous lengths make the differences below equal the absolute lengths.
  if (!keep) previous = LzLengths();
  // Bit-length code: all 20 symbols with 5-bit codes, so symbol s is coded as s in 5 bits.
  for (int i = 0; i < 20; i++) out.put(5, 4);
  // Each difference is taken mod 16 and written as a 5-bit bit-length symbol.
  for (int i = 0; i < 404; i++) out.put((lengths.v[i] - previous.v[i]) & 15, 5);
  previous = lengths;
  // The four tables follow each other in v, at offsets 0, 299, 359 and 376.
  mainCode.build(lengths.v, 299);
  distCode.build(lengths.v + 299, 60);
  lowCode.build(lengths.v + 359, 17);
  repCode.build(lengths.v + 376, 28);
}

void LzStreamBuilder::put(const CanonicalCode& c, uint32_t s) {
  // Only symbols with a real code may be written.
  assert(s < c.length.size() && c.length[s] != 0);
  out.put(c.code[s], c.length[s]);
}

void LzStreamBuilder::literals(const char* text) {
  while (*text) literal(uint8_t(*text++));
}

void LzStreamBuilder::lengthSymbol(uint32_t lengthCode, uint32_t firstSymbol, const CanonicalCode& c) {
  // Searches from the top slot down for the largest base not above lengthCode, so such a base must
  // exist.
  for (uint32_t k = 27;; k--) {
    if (lengthCode >= LengthBase[k]) {
      assert(lengthCode - LengthBase[k] < (1u << LengthBits[k]));
      put(c, firstSymbol + k);
      out.put(lengthCode - LengthBase[k], LengthBits[k]);
      return;
    }
  }
}

void LzStreamBuilder::distanceCode(uint32_t distance, bool lowRepeat) {
  const DistSlots& slots = DistSlotTable;
  uint32_t d = distance - 1;
  uint32_t slot = DistSlotCount - 1;
  while (slots.base[slot] > d) slot--;
  uint32_t extra = d - slots.base[slot];
  distSymbol(slot);
  uint32_t bits = slots.bits[slot];
  if (bits == 0) return;
  // Above slot 9, the extra bits beyond the low four are written raw and the low four go through
  // the low-distance code; symbol 16 means the decoder repeats its last low bits.
  if (slot > 9) {
    if (bits > 4) out.put(extra >> 4, int(bits - 4));
    if (lowRepeat)
      lowSymbol(16);
    else
      lowSymbol(extra & 15);
  } else {
    out.put(extra, int(bits));
  }
}

void LzStreamBuilder::match(uint32_t length, uint32_t distance) {
  // The decoder adds one to the length at 0x2000 and another at 0x40000; example: length 10 at
  // distance 0x3000 gives length code 6.
  uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
  lengthSymbol(length - 3 - bonus, 271, mainCode);
  distanceCode(distance, false);
}

void LzStreamBuilder::matchLowRepeat(uint32_t length, uint32_t distance) {
  uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
  lengthSymbol(length - 3 - bonus, 271, mainCode);
  distanceCode(distance, true);
}

void LzStreamBuilder::oldDistance(uint32_t index, uint32_t length) {
  mainSymbol(259 + index);
  // Repeat lengths count from 2, coded in the repeat-length table from symbol 0.
  lengthSymbol(length - 2, 0, repCode);
}

void LzStreamBuilder::shortDistance(uint32_t distance) {
  uint32_t d = distance - 1;
  uint32_t k = 7;
  while (ShortDistBase[k] > d) k--;
  mainSymbol(263 + k);
  // Example: distance 1 gives d 0, the slot with base 0, and its extra bits.
  out.put(d - ShortDistBase[k], ShortDistBits[k]);
}

void LzStreamBuilder::filterRecord(const std::vector<uint8_t>& body, uint8_t first) {
  mainSymbol(257);
  uint32_t size = uint32_t(body.size());
  first &= 0xF8;
  if (size <= 6) {
    // Sizes 1..6 fit in the low three bits as size - 1; sizes 7..262 use 6 plus a byte holding
    // size - 7; larger sizes use 7 plus 16 bits. Example: a 10-byte body gives 6 and then 3.
    out.putByte(uint8_t(first | (size - 1)));
  } else if (size < 7 + 256) {
    out.putByte(uint8_t(first | 6));
    out.putByte(uint8_t(size - 7));
  } else {
    out.putByte(uint8_t(first | 7));
    out.put(size, 16);
  }
  for (uint8_t b : body) out.putByte(b);
}

std::vector<uint8_t> LzStreamBuilder::finish() {
  // Returns a copy, so the builder's own bits stay as they were.
  std::vector<uint8_t> bytes = out.bytes;
  bytes.resize(bytes.size() + 8, 0);
  return bytes;
}

std::vector<uint8_t> DecodeStream(const std::vector<uint8_t>& stream, int64_t destSize, int version) {
  MemoryIo io(stream);
  Unpacker unpacker(io);
  // An init failure gives an empty vector.
  if (!unpacker.init()) return {};
  unpacker.destSize = destSize;
  unpacker.unpack(version, false);
  return io.output;
}

}  // namespace test
}  // namespace qiz
