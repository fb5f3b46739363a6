// The reader of a service block's packed data: the data that follows an entry (security data,
// streams) and the archive comment.
#pragma once
#include <cstdint>

#include "platform/dyn_array.h"

namespace qiz {

class ArchiveReader;
class DiskFile;

// Service data read into memory (the archive comment, a security descriptor) is held whole:
// a block claiming more is refused as damaged. Scripts and descriptors are a few KB; a comment
// larger than this could not be shown.
constexpr uint32_t MaxServiceDataInMemory = 16u << 20;

// Unpacks the data of the archive's current service block (the reader positioned at its packed
// data) and checks its CRC. Without a file the data is appended to `data`; with one it is
// written to `file`. False, with the report and exit code, when the header is damaged, the
// method or version is unknown, the data fails its CRC or its declared size or passes a decoder
// limit (`data` is then emptied), claims more than MaxServiceDataInMemory for `data`, or the block is
// encrypted and the reader's settings hold no password (no report).
bool ReadServiceData(ArchiveReader& archive, DynArray<uint8_t>* data, DiskFile* file);

}  // namespace qiz
