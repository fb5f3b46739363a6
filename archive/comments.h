// The archive comment, which carries the installer script.
#pragma once
#include <cstdint>

#include "platform/dyn_array.h"

namespace qiz {

class ArchiveReader;

// Fills `text` (empty on entry) with the archive comment as ANSI bytes without terminator.
// True when the comment has at least one byte. An old-style comment embedded in the main header
// yields nothing. The file position is left where it was.
bool ReadArchiveComment(ArchiveReader& archive, DynArray<uint8_t>& text);

// Reads the data of the current "CMT" service block into `text`, converting UTF-16 text to
// ANSI. Returns the text length in bytes, 0 on failure.
uint32_t ReadCommentText(ArchiveReader& archive, DynArray<uint8_t>& text);

}  // namespace qiz
