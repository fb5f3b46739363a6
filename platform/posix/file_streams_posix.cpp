#include "platform/file_streams.h"

namespace qiz {

// POSIX file systems keep no named data streams (extended attributes are not streams).
bool ListNamedStreams(const char*, const WideChar*, DynArray<WideChar>&) { return true; }

}  // namespace qiz
