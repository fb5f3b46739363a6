// Numbers of the archive format shared by the reader and the writer: block kinds, flag bits,
// host systems and the marker.
#pragma once
#include <cstdint>

namespace qiz {

// The seven bytes that begin every archive.
constexpr uint8_t ArchiveMarker[7] = {'Q', 'i', 'z', '!', 0x1A, 0x07, 0x00};
constexpr uint32_t MarkerSearchWindow = 0x80000;  // bytes of the module searched for the marker

// Block kinds.
constexpr uint8_t MainBlock = 0x73;
constexpr uint8_t FileBlock = 0x74;
constexpr uint8_t CommentBlock = 0x75;
constexpr uint8_t OldAuthBlock1 = 0x76;
constexpr uint8_t OldAuthBlock2 = 0x79;
constexpr uint8_t ServiceBlock = 0x7A;
constexpr uint8_t EndBlock = 0x7B;

// Flags of every block.
constexpr uint16_t HasDataSize = 0x8000;

// Main header flags.
constexpr uint16_t MainHasComment = 0x0002;
constexpr uint16_t MainSolid = 0x0008;
constexpr uint16_t MainNewNumbering = 0x0010;
constexpr uint16_t MainEncryptedHeaders = 0x0080;
constexpr uint16_t MainHasEncryptVersion = 0x0200;

// File and service header flags.
constexpr uint16_t ContinuedFromPrevious = 0x0001;
constexpr uint16_t ContinuedInNext = 0x0002;
constexpr uint16_t EntryEncrypted = 0x0004;
constexpr uint16_t EntryComment = 0x0008;
constexpr uint16_t EntrySolid = 0x0010;
constexpr uint16_t DictionaryMask = 0x00E0;
constexpr uint16_t LargeSizes = 0x0100;
constexpr uint16_t UnicodeName = 0x0200;
constexpr uint16_t HasSalt = 0x0400;
constexpr uint16_t EntryHasVersion = 0x0800;
constexpr uint16_t ExtendedTimes = 0x1000;

// End block flags.
constexpr uint16_t EndNextVolume = 0x0001;
constexpr uint16_t EndHasDataCrc = 0x0002;
constexpr uint16_t EndReservedSpace = 0x0004;
constexpr uint16_t EndHasVolumeNumber = 0x0008;

// Host systems that made an entry.
constexpr uint8_t HostMsDos = 0;
constexpr uint8_t HostOs2 = 1;
constexpr uint8_t HostWindows = 2;
constexpr uint8_t HostUnix = 3;
constexpr uint8_t HostMacOs = 4;
constexpr uint8_t HostBeOs = 5;

// Methods and unpack versions.
constexpr uint8_t MethodStore = 0x30;
constexpr uint8_t MethodFastest = 0x31;
constexpr uint8_t MethodBest = 0x35;
constexpr uint8_t UnpackVersion29 = 29;
constexpr uint8_t UnpackVersion36 = 36;

// Sizes of the fixed parts of headers.
constexpr uint16_t BlockHeadSize = 7;
constexpr uint16_t MainHeadSize = 13;
constexpr uint16_t EntryHeadFixedSize = 32;

}  // namespace qiz
