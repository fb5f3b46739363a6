// Pieces of crafted filter records for the tests and the hostile-input bench: record bodies and
// programs that loop, return at once, or are as large as a record can carry.
#pragma once
#include <cstdint>
#include <vector>

namespace qiz {
namespace test {

// A filter record body: filter number (number + 1; -1: none, the last filter), start, block
// length (-1: the last length), program (empty: none). `first` receives the record's flag bits.
std::vector<uint8_t> FilterRecordBody(int64_t number, uint32_t start, int64_t length,
                                      const std::vector<uint8_t>& program, uint8_t& first);

// A program that sets R0 to `tag` (so that each is distinct) and then loops for ever.
std::vector<uint8_t> LoopingProgram(uint32_t tag);

// A program that returns at once, distinct by its tag.
std::vector<uint8_t> TinyProgram(uint32_t tag);

// The largest program a record can carry, made of one-byte-long "print" commands: 0x7F00 bytes
// parse to over 43,000 commands. Distinct by its tag.
std::vector<uint8_t> HugeProgram(uint32_t tag);

}  // namespace test
}  // namespace qiz
