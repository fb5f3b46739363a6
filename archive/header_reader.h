// Block header records and the header buffer through which ReadBlockHeader parses them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/archive_format.h"
#include "platform/dyn_array.h"
#include "platform/text.h"
#include "platform/times.h"

namespace qiz {

class DiskFile;
class PasswordCipher;

// The seven bytes every block begins with.
struct BlockHead {
  uint16_t storedCrc = 0;
  uint8_t blockKind = 0;
  uint16_t flags = 0;
  uint16_t headerSize = 0;
};

// Main header.
struct ArchiveHead : BlockHead {
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint8_t cryptVersion = 0;
};

// End-of-archive block.
struct EndHead : BlockHead {
  uint32_t archiveDataCrc = 0;
  uint16_t volumeNumber = 0;
};

// A file block or a service block (the same layout; service blocks use serviceData).
struct EntryHead : BlockHead {
  uint32_t packSize = 0;
  uint32_t unpackSize = 0;
  uint8_t hostOs = 0;
  uint32_t dataCrc = 0;
  uint32_t dosTime = 0;
  uint8_t version = 0;
  uint8_t method = 0;
  uint16_t nameSize = 0;
  uint32_t attributes = 0;
  uint32_t packSizeHigh = 0;
  uint32_t unpackSizeHigh = 0;
  int64_t packedSize64 = 0;
  int64_t unpackedSize64 = 0;
  char entryName[MaxPathSize] = {};          // narrow name in the OEM code page
  WideChar entryWideName[MaxPathSize] = {};  // empty when the entry has no Unicode name
  DynArray<uint8_t> serviceData;
  uint8_t salt[8] = {};
  TimeStamp modified, created, accessed, archived;

  EntryHead() = default;
  EntryHead(const EntryHead&) = delete;
  EntryHead& operator=(const EntryHead&) = delete;

  // All three DictionaryMask bits set.
  bool IsDirectory() const { return (flags & DictionaryMask) == DictionaryMask; }
  // The header states the unpacked size (0xFFFFFFFF in a small header means "not known in
  // advance"; the reader then stores the largest size).
  bool SizeKnown() const { return (flags & LargeSizes) != 0 || unpackSizeHigh != 0x7FFFFFFF; }
  // Made on a system with Windows-style attributes and marked as a volume label.
  bool IsVolumeLabel() const { return hostOs <= HostWindows && (attributes & 0x08) != 0; }
  // Entries from Unix and other systems get plain folder or file attributes.
  void NormalizeAttributes() {
    if (hostOs >= HostUnix) attributes = IsDirectory() ? 0x10 : 0x20;
  }
};
using ServiceHead = EntryHead;

// The bytes of one header as read from the archive. Parsing never reads outside what was read:
// values past `dataSize` read as 0.
class HeaderBuffer {
 public:
  static constexpr size_t Capacity = 0x10000 + 32;  // headerSize is 16 bits, plus cipher fill

  // Starts a new header read from `file`, with or without decryption.
  void start(DiskFile* file, PasswordCipher* decryptor);
  // Appends n header bytes from the file (see the class comment for decrypted headers).
  void ReadMore(size_t n);
  uint8_t Get8();
  uint16_t Get16();
  uint32_t Get32();
  // Copies n bytes (0 past the data read) into out.
  void GetBytes(uint8_t* out, size_t n);
  // CRC-32 register (not inverted) over bytes 2..readPos (parsedOnly) or 2..dataSize;
  // 0xFFFFFFFF with 2 or fewer bytes.
  uint32_t HeaderCheckCrc(bool parsedOnly) const;

  uint8_t bytes[Capacity];
  size_t bytesRead = 0;  // bytes in `bytes`, including the cipher fill of decrypted headers
  size_t dataSize = 0;   // bytes that belong to the header
  size_t readPos = 0;

 private:
  DiskFile* file_ = nullptr;
  PasswordCipher* decryptor_ = nullptr;
};

// Decodes the extended time field at the buffer's read position into the entry's four times.
void ReadExtendedTimes(HeaderBuffer& buffer, EntryHead& entry);

}  // namespace qiz
