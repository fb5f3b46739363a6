/*
 * Reads one block header, plain or decrypted, into a fixed buffer and parses it: start resets the
 * counters, ReadMore appends bytes, the Get functions take little-endian values at readPos and
 * yield 0 past dataSize, and HeaderCheckCrc covers the bytes after the stored CRC. Decrypted reads
 * come in 16-byte blocks, so bytesRead may run ahead of dataSize.
 */
#include "archive/header_reader.h"

#include <cassert>
#include <cstring>

#include "crypto/crc32.h"
#include "crypto/password_cipher.h"
#include "platform/disk_file.h"

namespace qiz {

void HeaderBuffer::start(DiskFile* file, PasswordCipher* decryptor) {
  file_ = file;
  decryptor_ = decryptor;
  bytesRead = 0;
  dataSize = 0;
  readPos = 0;
}

void HeaderBuffer::ReadMore(size_t n) {
  assert(dataSize <= bytesRead && bytesRead <= Capacity);
  // The 32-byte reserve keeps a read rounded up to whole cipher blocks inside Capacity.
  if (n > Capacity - 32 - dataSize) n = Capacity - 32 - dataSize;  // never past the buffer
  if (decryptor_ == nullptr) {
    int32_t got = file_->Read(bytes + dataSize, uint32_t(n));
    if (got > 0) dataSize += size_t(got);
    bytesRead = dataSize;
    return;
  }
  // Encrypted headers: read and decrypt whole cipher blocks beyond those decrypted already.
  size_t wanted = dataSize + n;
  if (wanted <= bytesRead) {
    dataSize = wanted;
    return;
  }
  // Rounded up to whole blocks: with bytesRead 16 and wanted 30, 16 more bytes are read.
  size_t missing = (wanted - bytesRead + 15) & ~size_t(15);
  int32_t got = file_->Read(bytes + bytesRead, uint32_t(missing));
  if (got <= 0) return;
  // A short read keeps only whole blocks, and dataSize then ends at what was decrypted.
  size_t whole = size_t(got) & ~size_t(15);
  decryptor_->DecryptBlocks(bytes + bytesRead, whole);
  bytesRead += whole;
  dataSize = wanted <= bytesRead ? wanted : bytesRead;
  assert(bytesRead <= Capacity);
}

uint8_t HeaderBuffer::Get8() {
  uint8_t v = readPos < dataSize ? bytes[readPos] : 0;
  readPos++;
  return v;
}

uint16_t HeaderBuffer::Get16() {
  uint16_t v = Get8();
  return uint16_t(v | Get8() << 8);
}

uint32_t HeaderBuffer::Get32() {
  uint32_t v = Get16();
  return v | uint32_t(Get16()) << 16;
}

void HeaderBuffer::GetBytes(uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; i++) out[i] = Get8();
}

uint32_t HeaderBuffer::HeaderCheckCrc(bool parsedOnly) const {
  size_t end = parsedOnly ? readPos : dataSize;
  if (end > dataSize) end = dataSize;
  // The first two bytes are the stored CRC itself.
  if (end <= 2) return 0xFFFFFFFFu;
  return UpdateCrc32(0xFFFFFFFFu, bytes + 2, end - 2);
}

void ReadExtendedTimes(HeaderBuffer& buffer, EntryHead& entry) {
  uint16_t flags = buffer.Get16();
  TimeStamp* times[4] = {&entry.modified, &entry.created, &entry.accessed, &entry.archived};
  for (int i = 0; i < 4; i++) {
    // One nibble per time, modified first: bit 8 present, bit 4 adds a second, the low two bits
    // count remainder bytes, placed high in 24 bits; the modified time keeps its DOS time.
    uint32_t bits = uint32_t(flags >> ((3 - i) * 4)) & 0xF;
    if ((bits & 8) == 0) continue;
    TimeStamp& t = *times[i];
    if (i > 0) FromDosTime(t, buffer.Get32());
    uint32_t n = bits & 3;
    uint32_t remainder = 0;
    for (uint32_t j = 0; j < n; j++) remainder |= uint32_t(buffer.Get8()) << ((j + 3 - n) * 8);
    t.remainder = int32_t(remainder);
    if (bits & 4) t.second++;
  }
}

}  // namespace qiz
