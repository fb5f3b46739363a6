// The two narrow contracts inside the decompressor:
//  - UnpackIo: where the Unpacker gets packed bytes and sends unpacked ones. PackedDataIo is the
//    real implementation (archive file, volumes, decryption, CRC); tests and tools may supply
//    their own in-memory versions.
//  - PpmByteSource: how the PPM range decoder pulls input bytes from the Unpacker's buffer.
#pragma once
#include <cstdint>

namespace qiz {

class UnpackIo {
 public:
  // Reads up to `count` packed bytes into `buffer`. Returns the number delivered, 0 at the end of
  // the entry's packed data, or -1 on failure.
  virtual int32_t read(uint8_t* buffer, int32_t count) = 0;
  // Delivers `count` unpacked bytes.
  virtual void write(const uint8_t* bytes, uint32_t count) = 0;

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
