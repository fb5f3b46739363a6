// Creating output files: the replace / keep / rename decision for names that exist already, the
// short-name work-around, attributes in the way and missing folders.
#pragma once
#include <cstdint>

#include "platform/text.h"

namespace qiz {

class DiskFile;
struct ExtractOptions;

// With `out`: true when the output file is open for writing under `name` (MaxPathSize, changed
// in place by a rename; `nameW` is then emptied). Without `out`: true when whatever stood at the
// name was removed. `declined` is set when the user kept the existing file. Reports nothing.
bool CreateOutputFile(const ExtractOptions& options, DiskFile* out, char* name, WideChar* nameW,
                      uint32_t dosTime, int64_t unpackedSize, bool* declined);

// True when the existing object answering to `name` was only the 8.3 alias of another file and
// that file has been given another short name. Systems without short names always give false.
bool ResolveShortNameClash(const char* name, const WideChar* nameW);

}  // namespace qiz
