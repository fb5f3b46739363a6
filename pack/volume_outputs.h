// Volume files of a multi-volume archive written by the writer: the name of the first volume
// and the files of the following ones.
#pragma once
#include <string>
#include <vector>

#include "pack/archive_writer.h"

namespace qiz {

// The name the first volume is written under. The new scheme counts in a number inside the
// name, so a name without one gets ".part1" before its extension (setup.exe becomes
// setup.part1.exe); the old scheme counts in the extension and keeps the name.
std::string FirstVolumeName(const std::string& name, bool newNumbering);

// Creates the following volumes as files named after the first one, as the reader will look for
// them, and remembers every name made.
class FileVolumeOutputs : public VolumeOutputs {
 public:
  FileVolumeOutputs(const std::string& firstName, bool newNumbering);
  std::unique_ptr<WriterOutput> openNext() override;
  // Every volume name, the first one included.
  const std::vector<std::string>& names() const { return names_; }

 private:
  bool oldScheme_;
  std::vector<std::string> names_;
};

}  // namespace qiz
