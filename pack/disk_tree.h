// Adding files and folders from the disk to an archive, with their times and attributes.
#pragma once
#include <string>

namespace qiz {

class ArchiveWriter;

// Adds the file or folder at `path` under its own name (a folder with everything below it).
// A path that ends in a separator, or names "." or "..", adds the folder's content without the
// folder itself. False with `error` set when something could not be read or written.
bool AddDiskPath(ArchiveWriter& writer, const char* path, std::string* error);

}  // namespace qiz
