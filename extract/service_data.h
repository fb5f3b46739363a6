// Service blocks that follow an extracted entry and apply to it (their data is read by
// archive/service_data_reader).
#pragma once
#include <cstdint>

#include "archive/service_data_reader.h"
#include "platform/dyn_array.h"
#include "platform/text.h"

namespace qiz {

class ArchiveReader;
class DiskFile;
class PendingFolders;
struct RunContext;
struct ExtractOptions;

// Applies the current service block of `archive` to the entry just written under name/nameW:
// "ACL" (security descriptor, when options.restoreSecurity) and "STM" (alternate data stream)
// on NT file systems; elsewhere, and for other names, nothing happens. With `folder`, the entry
// is the folder noted last there, and its descriptor waits there for the end of the run.
void ApplyServiceBlock(const ExtractOptions& options, ArchiveReader& archive, const char* name,
                       const WideChar* nameW, PendingFolders* folder = nullptr);

// Sets the security descriptor of the current "ACL" block on the file.
void SetSecurity(ArchiveReader& archive, const char* name, const WideChar* nameW);
// Sets a security descriptor read from an archive on the file, when all its parts lie within
// its `size` bytes; reports a descriptor that is refused to `run`.
void SetSecurityData(RunContext& run, const char* name, const WideChar* nameW, const uint8_t* descriptor,
                     size_t size);
// Writes the current "STM" block as a stream of the file.
void WriteStream(ArchiveReader& archive, const char* name, const WideChar* nameW);

// A stream name as stored in an "STM" block (`length` UTF-16 units): ':' and a non-empty name,
// optionally followed by the type ":$DATA". True only when appending it to a file's path names
// a stream of that file and nothing else: no separator, no further ':' (another file, a drive or
// the file's own data through "::$DATA"), no control character, no trailing dot or blank,
// which path normalisation would strip, and no device name (":CON", ":nul.txt").
bool IsStreamNameSafe(const WideChar* name, size_t length);

// Whether every part of a self-relative security descriptor (owner and group SIDs, system and
// discretionary ACLs with their entries) lies within its `size` bytes.
bool IsSecurityDescriptorInBounds(const uint8_t* data, size_t size);

}  // namespace qiz
