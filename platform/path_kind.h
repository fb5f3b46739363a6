// What a name in the file system is, without following links: used to keep extraction inside
// its destination (a link or a device standing in a path is never written through).
#pragma once
#include <cstdint>

#include "platform/file_identity.h"
#include "platform/text.h"

namespace qiz {

enum class PathKind : int32_t {
  Missing = 0,
  File = 1,    // a regular file
  Folder = 2,  // a real folder
  Link = 3,    // a symbolic link, junction or other reparse point (not followed)
  Other = 4,   // a device, pipe, socket or anything else
};

// The kind of the object at `name` (wide form used when non-empty).
PathKind GetPathKind(const char* name, const WideChar* nameW);

// True for a name part the system takes as a device rather than a file (on Windows CON, NUL,
// AUX, PRN, COM1..9, LPT1..9, with or without an extension). Always false where no such names
// exist.
bool IsDeviceName(const char* namePart);

}  // namespace qiz
