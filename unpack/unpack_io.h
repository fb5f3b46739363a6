// The two narrow contracts inside the decompressor:
//  - UnpackIo: where the Unpacker gets packed bytes and sends unpacked ones. PackedDataIo is the
//    real implementation (archive file, volumes, decryption, CRC); tests and tools may supply
//    their own in-memory versions.
//  - PpmByteSource: how the PPM range decoder pulls input bytes from the Unpacker's buffer.
#pragma once
#include <cstdint>

namespace qiz {

// What a decoder produced for one entry: the bytes it wrote and whether its stream ended where
// the format says (a complete stored copy, a well-formed end of the packed stream). The byte
// count is that of the output the caller asked for; bytes decoded past it are not counted.
struct DecodeResult {
  int64_t written = 0;
  bool endedCleanly = false;
  // The decoder stopped at one of its resource limits: the data is damaged, even when what was
  // written happens to match the declared size and check value.
  bool stoppedAtLimit = false;
  // A block the decoder needs could not be allocated: the owner reports out of memory.
  bool outOfMemory = false;
};

class UnpackIo {
 public:
  // Reads up to `count` packed bytes into `buffer`. Returns the number delivered, 0 at the end of
  // the entry's packed data, or -1 on failure.
  virtual int32_t read(uint8_t* buffer, int32_t count) = 0;
  // Delivers `count` unpacked bytes. False when they could not be delivered (the output failed
  // or the run stopped): the decoder stops.
  virtual bool write(const uint8_t* bytes, uint32_t count) = 0;

 protected:
  ~UnpackIo() = default;
};

class PpmByteSource {
 public:
  // Next input byte of the packed stream; reads as 0 past the end of the data.
  virtual uint8_t getChar() = 0;

 protected:
  ~PpmByteSource() = default;
};

}  // namespace qiz
