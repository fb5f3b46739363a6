/*
 * Names and opens the volumes of a multi-volume archive. FirstVolumeName fixes the first name.
 * FileVolumeOutputs derives each following name from the last one it made, records that name and
 * opens a file output under it.
 */
#include "pack/volume_outputs.h"

#include "archive/volumes.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qiz {

std::string FirstVolumeName(const std::string& name, bool newNumbering) {
  if (!newNumbering || HasVolumeNumber(name.c_str())) return name;
  const char* dot = ExtensionOf(name.c_str());
  // With no extension found, the suffix goes at the end, so "setup" becomes "setup.part1".
  size_t at = dot != nullptr ? size_t(dot - name.c_str()) : name.size();
  return name.substr(0, at) + ".part1" + name.substr(at);
}

FileVolumeOutputs::FileVolumeOutputs(const std::string& firstName, bool newNumbering)
    : oldScheme_(!newNumbering), names_{firstName} {}

std::unique_ptr<WriterOutput> FileVolumeOutputs::openNext() {
  char next[MaxPathSize];
  // A name that cannot fit the fixed buffer ends the set here instead of being cut short by the
  // copy.
  if (names_.back().size() >= MaxPathSize) return nullptr;
  CopyText(next, sizeof next, names_.back().c_str());
  MakeNextVolumeName(next, oldScheme_);
  if (names_.back() == next) return nullptr;  // the name could not grow
  names_.push_back(next);
  return OpenFileOutput(next);
}

}  // namespace qiz
