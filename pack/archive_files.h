// The files `qiz create` writes. The archive, or each volume of a set, is written under a
// temporary name beside its final name; only when the whole archive is complete are the
// temporaries moved over the final names, first volume first. A create that fails on the way
// (an input that cannot be read, a full disk, a bad option found late) leaves every file under
// the final names as it was and removes its temporaries.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/disk_tree.h"
#include "platform/path_kind.h"

namespace qiz {

class ArchiveFiles : public VolumeOutputs, public OwnFiles {
 public:
  // `firstName`: the archive, or with `volumes` the first volume of the set (FirstVolumeName);
  // the following volumes are named from it as the reader looks for them.
  ArchiveFiles(const std::string& firstName, bool volumes, bool newNumbering);
  // Removes the temporaries unless commit() moved them into place.
  ~ArchiveFiles() override;
  ArchiveFiles(const ArchiveFiles&) = delete;
  ArchiveFiles& operator=(const ArchiveFiles&) = delete;

  // The output of the archive or the first volume; null with `error` set when it cannot be made.
  std::unique_ptr<WriterOutput> openFirst(std::string* error);
  std::unique_ptr<WriterOutput> openNext() override;
  // Moves every temporary over its final name, first to last. False with `error` set when one
  // could not be moved: the volumes before it are then the new ones, it and those after it stay
  // as they were (a rename in one folder of a file just written there rarely fails).
  bool commit(std::string* error);
  // Final names of the files made, first to last.
  const std::vector<std::string>& names() const { return finalNames_; }
  // Files named as volumes that follow the last one made: left from an earlier, longer set. They
  // are left as they are; the new set does not lead into them.
  std::vector<std::string> volumesLeftBehind() const;

  // The files made so far (their temporaries) and the files under the names the archive will
  // take (the archive or set it replaces).
  bool contains(const FileIdentity& identity) const override;

 private:
  std::unique_ptr<WriterOutput> open(const std::string& finalName, std::string* error);
  // The volume name after `name`; empty when there is none (the name cannot grow).
  std::string nextName(const std::string& name) const;

  bool volumes_;
  bool oldScheme_;
  std::string firstName_;
  std::vector<std::string> finalNames_;
  std::vector<std::string> temporaries_;
  std::vector<FileIdentity> identities_;
  bool committed_ = false;
};

}  // namespace qiz
