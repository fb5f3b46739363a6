// Service blocks that follow an extracted entry and apply to it, and the reader of a service
// block's packed data (also used for the archive comment).
#pragma once
#include <cstdint>

#include "platform/dyn_array.h"
#include "platform/text.h"

namespace qiz {

class ArchiveReader;
class DiskFile;
struct ExtractOptions;

// Applies the current service block of `archive` to the entry just written under name/nameW.
void ApplyServiceBlock(const ExtractOptions& options, ArchiveReader& archive, const char* name,
                       const WideChar* nameW);

// Unpacks the data of the archive's current service block (the reader positioned at its packed
// data) and checks its CRC. Without a file the data is appended to `data`; with one it is
// written to `file`. False, with the report and exit code, when the header is damaged, the
// method or version is unknown, the data fails its CRC (`data` is then emptied), or the block is
// encrypted and the reader's settings hold no password (no report).
bool ReadServiceData(ArchiveReader& archive, DynArray<uint8_t>* data, DiskFile* file);

}  // namespace qiz
