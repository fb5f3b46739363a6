// Named data streams of files (NTFS alternate data streams). The POSIX backend finds none.
#pragma once
#include <cstdint>

#include "platform/dyn_array.h"
#include "platform/text.h"

namespace qiz {

// Appends the names of the named data streams of a file or folder to `names`, each in the
// ":name" form (without the ":$DATA" type) and followed by a zero unit. The file's own data, the
// unnamed stream, is not listed. True with nothing appended where the system or the file system
// has no named streams; false when they could not be listed (GetLastOsError tells why).
bool ListNamedStreams(const char* name, const WideChar* nameW, DynArray<WideChar>& names);

}  // namespace qiz
