// What one extraction created that was not there before (files and folders), so that a run that
// fails or is cancelled can take it away again and leave the disk as it found it. Nothing that
// existed before the run is ever recorded, so nothing of it is removed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/name_list.h"
#include "platform/text.h"

namespace qiz {

// Names recorded at most (files and folders together): the record costs their text, and an
// installer with more entries still removes this many on failure and says it left the rest.
constexpr uint32_t MaxCreatedOutputs = 200000;

class CreatedOutputs {
 public:
  // A file that now stands at `name` where nothing stood before.
  void AddFile(const char* name, const WideChar* nameW);
  // The folders of `path` that do not exist yet and are about to be made: every missing one
  // from the path itself (its last component only when `lastIsFolder`) up to, not including,
  // its first `rootLength` characters (the destination folder).
  void AddMissingFolders(const char* path, const WideChar* pathW, size_t rootLength, bool lastIsFolder);

  struct Removal {
    uint32_t files = 0;
    uint32_t folders = 0;
    bool everything = true;  // false when a name could not be removed or was not recorded
  };
  // Removes the recorded files, then the recorded folders that are empty then (deepest first),
  // and forgets them.
  Removal RemoveAll();
  bool empty() const { return files_.itemCount == 0 && folders_.itemCount == 0; }

 private:
  bool room();

  NameList files_;
  NameList folders_;
  bool overflow_ = false;
};

}  // namespace qiz
