// Creating output files: the replace / keep / rename decision for names that exist already, the
// short-name work-around and missing folders. The data goes to a temporary file beside the final
// name; only a checked file is renamed over the final name, so a failed or interrupted entry
// leaves whatever stood there before, and an existing file is replaced as a directory entry
// (never written through: a hard link or a symbolic link at the name keeps its target intact).
#pragma once
#include <cstdint>

#include "platform/text.h"

namespace qiz {

class DiskFile;
struct ExtractOptions;
struct RunContext;

// Default output bound of an entry whose header leaves its size unknown: only writers that
// stream their input leave it unknown, while a few KB of crafted data can decode to an
// unbounded output. 1 GiB holds any payload such an installer carries and bounds what a
// hostile one can take; qiz extract/test --max-unknown-size raises it.
constexpr int64_t UnknownSizeLimit = int64_t(1) << 30;

struct EntryHead;

// How many bytes decoding may produce for the entry: its declared size, or for an unknown size
// one byte more than maxUnknownSize, so that passing the bound shows.
int64_t DecodeBound(const EntryHead& entry, int64_t maxUnknownSize);
// The entry's size is unknown and its output passed maxUnknownSize: reported to `run` (damaged
// data, BadData recorded); the output is to be dropped.
bool PassedUnknownSizeLimit(RunContext& run, const EntryHead& entry, int64_t maxUnknownSize, int64_t written,
                            const char* name);

// With `out`: true when a temporary output file beside `name` is open for writing in `out`
// (CommitOutputFile moves it to `name`). `name` is MaxPathSize, changed in place by a rename
// answer; `nameW` is then emptied. Without `out`: true when whatever stood at the name was
// removed. `declined` is set when nothing is to be reported by the caller: the user kept the
// existing file, or the name holds a device or pipe (reported here, WriteFailed recorded).
// Reports nothing else. The replace question is asked, and its answers kept, in `run`.
bool CreateOutputFile(RunContext& run, const ExtractOptions& options, DiskFile* out, char* name,
                      WideChar* nameW, uint32_t dosTime, int64_t unpackedSize, bool* declined);

// Closes the checked temporary output and moves it over `name` / `nameW`; the file object then
// names the final file (for its attributes). On failure the temporary file is deleted and the
// old file at the name stays; false is returned and nothing reported.
bool CommitOutputFile(DiskFile& out, const char* name, const WideChar* nameW);

// True when the existing object answering to `name` was only the 8.3 alias of another file and
// that file has been given another short name. Systems without short names always give false.
bool ResolveShortNameClash(const char* name, const WideChar* nameW);

}  // namespace qiz
