// The body shared by the raw-stream decoder targets. Input layout:
//   byte 0      bit 0: version 36 instead of 29; bit 1: the stream is split in two entries of a
//               solid run at the position in bytes 4..5; bit 2: make the first block a PPM block
//   bytes 1..3  declared size of each entry (little endian, up to 16 MB)
//   bytes 6..   packed stream
// The decoder must deliver no more than the declared size per entry.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "unpack/unpacker.h"

namespace qiz {
namespace fuzz {

constexpr size_t StreamHeaderSize = 6;

inline void RunDecoder(const uint8_t* data, size_t size, bool forcePpm) {
  if (size < StreamHeaderSize) return;
  static CountingIo* io = new CountingIo(nullptr, 0);
  static Unpacker* unpacker = [] {
    Unpacker* u = new Unpacker(*io);
    if (!u->init()) abort();
    return u;
  }();

  const int version = (data[0] & 1) ? 36 : 29;
  const int64_t declared = int64_t(data[1]) | int64_t(data[2]) << 8 | int64_t(data[3]) << 16;
  size_t split = size_t(data[4]) | size_t(data[5]) << 8;
  const uint8_t* stream = data + StreamHeaderSize;
  size_t streamSize = size - StreamHeaderSize;
  if (!(data[0] & 2) || split > streamSize) split = streamSize;

  // A private copy so that the PPM flag can be set in the first byte.
  uint8_t* copy = static_cast<uint8_t*>(malloc(streamSize ? streamSize : 1));
  if (streamSize) memcpy(copy, stream, streamSize);
  if ((forcePpm || (data[0] & 4)) && streamSize) copy[0] |= 0x80;

  // Each input is a run of its own: the filters' work meter starts again from its reserve.
  if (!unpacker->init()) abort();
  unpacker->destSize = declared;
  io->next(copy, split);
  io->written = 0;
  unpacker->unpack(version, false);
  if (io->written > uint64_t(declared)) {
    fprintf(stderr, "first entry delivered %llu bytes of %lld declared\n",
            (unsigned long long)io->written, (long long)declared);
    abort();
  }
  if (split < streamSize) {
    io->next(copy + split, streamSize - split);
    io->written = 0;
    unpacker->unpack(version, true);
    if (io->written > uint64_t(declared)) {
      fprintf(stderr, "solid entry delivered %llu bytes of %lld declared\n",
              (unsigned long long)io->written, (long long)declared);
      abort();
    }
  }
  free(copy);
}

}  // namespace fuzz
}  // namespace qiz
