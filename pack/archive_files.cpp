#include "pack/archive_files.h"

#include "archive/volumes.h"
#include "platform/interrupts.h"
#include "platform/paths.h"
#include "platform/temporary_file.h"

namespace qiz {

namespace {

// Files of an earlier set looked at beyond the names a create makes: enough for any set a user
// keeps, and a bound on the look-ups when a folder is full of numbered names.
constexpr int MaxEarlierVolumes = 1000;

}  // namespace

ArchiveFiles::ArchiveFiles(const std::string& firstName, bool volumes, bool newNumbering)
    : volumes_(volumes), oldScheme_(!newNumbering), firstName_(firstName) {
  // The archive (or set) being replaced: its files are never taken into the new one.
  std::string name = firstName;
  for (int n = 0; n <= MaxEarlierVolumes && !name.empty(); n++) {
    FileIdentity identity;
    if (!GetPathIdentity(name.c_str(), nullptr, &identity)) break;
    identities_.push_back(identity);
    if (!volumes_) break;
    name = nextName(name);
  }
}

ArchiveFiles::~ArchiveFiles() {
  if (committed_) return;
  ClearPartialOutput();
  for (const std::string& temporary : temporaries_) RemoveFile(temporary.c_str(), nullptr);
}

std::string ArchiveFiles::nextName(const std::string& name) const {
  if (name.size() >= MaxPathSize) return std::string();
  char next[MaxPathSize];
  CopyText(next, sizeof next, name.c_str());
  MakeNextVolumeName(next, oldScheme_);
  return name == next ? std::string() : std::string(next);
}

std::unique_ptr<WriterOutput> ArchiveFiles::open(const std::string& finalName, std::string* error) {
  if (GetPathKind(finalName.c_str(), nullptr) == PathKind::Folder) {
    *error = finalName + " is a folder";
    return nullptr;
  }
  std::unique_ptr<DiskFile> file(new DiskFile);
  file->failuresFatal = false;
  if (!CreateTemporaryBeside(*file, finalName.c_str(), nullptr)) {
    *error = "cannot create a file beside " + finalName;
    return nullptr;
  }
  finalNames_.push_back(finalName);
  temporaries_.push_back(file->narrowName);
  FileIdentity identity;
  if (GetPathIdentity(file->narrowName, nullptr, &identity)) identities_.push_back(identity);
  return OpenFileOutput(std::move(file));
}

std::unique_ptr<WriterOutput> ArchiveFiles::openFirst(std::string* error) { return open(firstName_, error); }

std::unique_ptr<WriterOutput> ArchiveFiles::openNext() {
  const std::string next = nextName(finalNames_.back());
  if (next.empty()) return nullptr;
  std::string error;
  return open(next, &error);
}

bool ArchiveFiles::commit(std::string* error) {
  ClearPartialOutput();  // the temporaries are renamed or removed below, never left to a handler
  for (size_t n = 0; n < temporaries_.size(); n++) {
    if (!MoveOver(temporaries_[n].c_str(), nullptr, finalNames_[n].c_str(), nullptr)) {
      *error = "cannot replace " + finalNames_[n];
      if (n > 0) *error += " (the volumes before it were replaced)";
      for (size_t k = n; k < temporaries_.size(); k++) RemoveFile(temporaries_[k].c_str(), nullptr);
      committed_ = true;
      return false;
    }
  }
  committed_ = true;
  return true;
}

std::vector<std::string> ArchiveFiles::volumesLeftBehind() const {
  std::vector<std::string> left;
  if (!volumes_ || finalNames_.empty()) return left;
  std::string name = nextName(finalNames_.back());
  for (int n = 0; n < MaxEarlierVolumes && !name.empty() && PathExists(name.c_str(), nullptr); n++) {
    left.push_back(name);
    name = nextName(name);
  }
  return left;
}

bool ArchiveFiles::contains(const FileIdentity& identity) const {
  for (const FileIdentity& own : identities_)
    if (own == identity) return true;
  return false;
}

}  // namespace qiz
