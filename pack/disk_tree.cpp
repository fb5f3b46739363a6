#include "pack/disk_tree.h"

#include <cstring>

#include "pack/archive_writer.h"
#include "platform/disk_file.h"
#include "platform/paths.h"

namespace qiz {

namespace {

class DiskSource : public EntrySource {
 public:
  explicit DiskSource(DiskFile& file) : file_(file) {}
  int64_t read(uint8_t* buffer, size_t size) override {
    return file_.Read(buffer, uint32_t(size > 0x100000 ? 0x100000 : size));
  }

 private:
  DiskFile& file_;
};

std::u16string ToU16(const char* ansi) {
  WideChar wide[MaxPathSize];
  if (!AnsiToWide(ansi, wide, MaxPathSize)) return std::u16string();
  return std::u16string(wide);
}

bool IsAscii(const char* text) {
  for (; *text; text++)
    if (uint8_t(*text) >= 0x80) return false;
  return true;
}

// The entry for `found`, stored as `storedName` (ANSI, backslash separators).
NewEntry EntryFor(const FoundFile& found, const std::string& storedName) {
  NewEntry entry;
  char oem[MaxPathSize];
  AnsiToOem(storedName.c_str(), oem, sizeof oem);
  entry.name = oem;
  if (!IsAscii(storedName.c_str())) entry.wideName = ToU16(storedName.c_str());
  entry.hostOs = HostWindows;
  entry.attributes = found.attributes;
  entry.modified = found.modified;
  entry.created = found.created;
  entry.accessed = found.accessed;
  return entry;
}

bool AddFound(ArchiveWriter& writer, const FoundFile& found, const std::string& storedName, std::string* error);

bool AddFolderContent(ArchiveWriter& writer, const char* folder, const std::string& storedPrefix, std::string* error) {
  char mask[MaxPathSize];
  CopyText(mask, sizeof mask, folder);
  size_t length = strlen(mask);
  if (length > 0 && !IsSeparator(uint8_t(mask[length - 1]))) AppendText(mask, sizeof mask, "\\");
  AppendText(mask, sizeof mask, "*");
  FileSearch search;
  search.SetMask(mask);
  FoundFile found;
  while (search.Next(found)) {
    if (!AddFound(writer, found, storedPrefix + FileNamePart(found.name), error)) return false;
  }
  if (found.searchFailed) {
    *error = std::string("cannot list ") + folder;
    return false;
  }
  return true;
}

bool AddFound(ArchiveWriter& writer, const FoundFile& found, const std::string& storedName, std::string* error) {
  NewEntry entry = EntryFor(found, storedName);
  if (found.isFolder) {
    if (!writer.addDirectory(entry)) {
      *error = "cannot write the archive";
      return false;
    }
    return AddFolderContent(writer, found.name, storedName + "\\", error);
  }
  DiskFile file;
  file.failuresFatal = false;
  if (!file.Open(found.name, found.nameW[0] ? found.nameW : nullptr)) {
    *error = std::string("cannot open ") + found.name;
    return false;
  }
  DiskSource source(file);
  if (!writer.addStream(entry, source, int64_t(found.size))) {
    *error = std::string("cannot add ") + found.name;
    return false;
  }
  return true;
}

}  // namespace

bool AddDiskPath(ArchiveWriter& writer, const char* path, std::string* error) {
  const char* namePart = FileNamePart(path);
  if (namePart[0] == 0 || strcmp(namePart, ".") == 0 || strcmp(namePart, "..") == 0)
    return AddFolderContent(writer, path, "", error);
  FoundFile found;
  if (!FindOne(path, nullptr, found)) {
    *error = std::string("cannot find ") + path;
    return false;
  }
  // FindOne names the object by the path as given; keep that for reading.
  CopyText(found.name, sizeof found.name, path);
  found.nameW[0] = 0;
  return AddFound(writer, found, namePart, error);
}

}  // namespace qiz
