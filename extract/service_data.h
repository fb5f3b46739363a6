// Service blocks that follow an extracted entry and apply to it.
#pragma once

#include "platform/text.h"

namespace qiz {

class ArchiveReader;
struct ExtractOptions;

// Applies the current service block of `archive` to the entry just written under name/nameW.
void ApplyServiceBlock(const ExtractOptions& options, ArchiveReader& archive, const char* name,
                       const WideChar* nameW);

}  // namespace qiz
