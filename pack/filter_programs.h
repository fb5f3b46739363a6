// The filter programs the compressor writes into the packed stream, and the forward transforms
// whose effect they undo.
//
// Each program is real bytecode for the decoder's filter machine that performs one of the
// standard transforms. It is padded to the length the decoder associates with that transform
// and a few free bytes are solved so that its check byte and CRC32 match as well; the decoder
// then runs it as built-in code, and a decoder that interprets it gets the same result.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qiz {

enum class FilterKind : uint8_t { None = 0, E8 = 1, E8E9 = 2, Delta = 6 };

// Bytecode of the program that undoes `kind`; empty when there is none.
const std::vector<uint8_t>& FilterProgram(FilterKind kind);

// Forward transforms, applied in place to a block before it is compressed. `fileOffset` is
// the block's offset inside its entry (the decoder passes the same value to the filter).
void EncodeE8(uint8_t* data, uint32_t size, uint32_t fileOffset, bool withE9);
// Delta over `channels` interleaved byte streams: the result holds each channel's differences
// one channel after the other. `out` receives `size` bytes.
void EncodeDelta(const uint8_t* data, uint32_t size, uint32_t channels, uint8_t* out);

// Writes a number in the variable-length code of filter records and programs: a 2-bit prefix
// and then 4, 8, 16 or 32 bits.
class BitWriter;
void PutFilterNumber(BitWriter& out, uint32_t value);

// Assembles a filter-machine program from a listing, one command per line:
//   mnemonic[.b|.x] [operand[, operand]]     operands: rN, #number, [rN], [rN+number], [number]
//   label:                                  jump and call targets name a label
// ".b" selects byte mode; ".x" marks a command whose result does not depend on the mode, so
// its mode bit may be chosen freely. Numbers are decimal or 0x hex; ';' starts a comment.
// The program is padded to `size` bytes and its check byte, the free mode bits and the bits
// after the last command are solved so that the bytes have the given CRC32. Returns false on a
// listing error or when no solution exists.
bool AssembleFilterProgram(const char* listing, size_t size, uint32_t crc, std::vector<uint8_t>& out);

// Largest block each filter accepts.
constexpr uint32_t MaxE8Block = 0x3C000 - 1;
constexpr uint32_t MaxDeltaBlock = 0x1E000 - 1;

}  // namespace qiz
