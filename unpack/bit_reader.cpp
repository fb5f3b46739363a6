/*
 * Owns the bit reader's buffer: one allocation, valid bytes followed by the zeroed margin.
 */
#include "unpack/bit_reader.h"

namespace qiz {

// The trailing () zeroes every byte, so reads past valid data see zeros.
BitReader::BitReader() : buffer(new uint8_t[BitReaderSize + BitReaderMargin]()) {}

BitReader::~BitReader() { delete[] buffer; }

}  // namespace qiz
