/*
 * Walks a path on disk and adds it to an ArchiveWriter. AddDiskPath finds the named object, and
 * AddFound filters it by kind and by the report's watch before passing it to AddFolder or AddFile;
 * each of these writes the entry and then its STM and ACL blocks through AddServiceBlocks. Folders
 * recurse through AddFolderContent, which calls AddFound for every child. TreeContext carries the
 * services, the report, the own-file set and the stack of folder identities used to detect loops.
 * Any error stops the walk with false and a message, while skipped objects are only recorded in
 * the report.
 */
#include "pack/disk_tree.h"

#include <cstring>

#include "extract/service_data.h"
#include "pack/archive_writer.h"
#include "platform/disk_file.h"
#include "platform/file_streams.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/security.h"

namespace qiz {

namespace {

// Feeds an open DiskFile to the writer, at most 0x100000 bytes per read so the size fits the
// uint32_t that Read takes; the file must outlive the source.
class DiskSource : public EntrySource {
 public:
  explicit DiskSource(DiskFile& file) : file_(file) {}
  int64_t read(uint8_t* buffer, size_t size) override {
    return file_.Read(buffer, uint32_t(size > 0x100000 ? 0x100000 : size));
  }

 private:
  DiskFile& file_;
};

// Reads the last OS error, so it is built right after the failing call and before any other call
// can replace that code.
std::string SystemError() { return "system error " + std::to_string(GetLastOsError()); }

// Owns its DiskFile; openStream opens it and sets length.
class DiskStreamReader : public StreamReader {
 public:
  int64_t read(uint8_t* buffer, size_t size) override {
    return file.Read(buffer, uint32_t(size > 0x100000 ? 0x100000 : size));
  }
  int64_t size() override { return length; }

  DiskFile file;
  int64_t length = 0;
};

class SystemFileServices : public FileServices {
 public:
  bool listStreams(const char* name, const WideChar* nameW, std::vector<std::u16string>* streams,
                   std::string* why) override {
    DynArray<WideChar> names;
    if (!ListNamedStreams(name, nameW, names)) {
      *why = SystemError();
      return false;
    }
    // The names come back to back, each ended by a zero unit: "a\0b\0" (count 4) gives "a" (units
    // 0..1) and then "b" (2..3), and start reaches 4 and stops. A last name without a terminator
    // still ends at count.
    for (uint32_t start = 0; start < names.count;) {
      uint32_t end = start;
      while (end < names.count && names[end] != 0) end++;
      streams->emplace_back(names.data() + start, names.data() + end);
      start = end + 1;
    }
    return true;
  }

  std::unique_ptr<StreamReader> openStream(const char* name, const WideChar* nameW, const std::u16string& stream,
                                           std::string* why) override {
    // The stream is read through the path "file:name".
    WideChar path[MaxPathSize];
    if (!StreamBasePath(name, nameW, path, MaxPathSize)) {
      *why = "the name cannot be converted";
      return nullptr;
    }
    // Leaves room for the stream name and the terminating zero before appending.
    if (WideLength(path) + stream.size() + 1 > MaxPathSize) {
      *why = "the path is too long";
      return nullptr;
    }
    AppendWide(path, MaxPathSize, stream.c_str());
    char pathAnsi[MaxPathSize];
    // When no ANSI form exists the ANSI name is left empty, and opening depends on the wide path.
    if (!WideToAnsi(path, pathAnsi, sizeof pathAnsi)) pathAnsi[0] = 0;
    std::unique_ptr<DiskStreamReader> reader(new DiskStreamReader);
    // A failed open returns to this code, which reports it through `why` instead of aborting.
    reader->file.failuresFatal = false;
    if (!reader->file.Open(pathAnsi, path)) {
      *why = SystemError();
      return nullptr;
    }
    reader->length = reader->file.GetLength();
    if (reader->length < 0) {
      *why = SystemError();
      return nullptr;
    }
    return std::unique_ptr<StreamReader>(reader.release());
  }

  bool readSecurity(const char* name, const WideChar* nameW, std::vector<uint8_t>* descriptor,
                    std::string* why) override {
    // Whether the privileges could be enabled decides whether the system ACL is asked for.
    const bool withSystemAcl = EnableSecurityPrivileges();
    DynArray<uint8_t> data;
    if (!ReadFileSecurityData(name, nameW, withSystemAcl, data)) {
      *why = SystemError();
      return false;
    }
    descriptor->assign(data.data(), data.data() + data.count);
    return true;
  }
};

// The UTF-16 form of an ANSI text; empty when it cannot be converted.
std::u16string ToU16(const char* ansi) {
  WideChar wide[MaxPathSize];
  if (!AnsiToWide(ansi, wide, MaxPathSize)) return std::u16string();
  return std::u16string(wide);
}

// Gives "?" when the text has no ANSI form, so that name ends up in messages and in an entry's
// narrow name.
std::string Narrow(const std::u16string& wide) {
  std::vector<WideChar> text(wide.begin(), wide.end());
  text.push_back(0);
  char ansi[MaxPathSize];
  if (!WideToAnsi(text.data(), ansi, sizeof ansi)) return "?";
  return ansi;
}

bool IsAscii(const std::u16string& text) {
  for (char16_t c : text)
    if (c >= 0x80) return false;
  return true;
}

// The wide form of a found name, which the search leaves empty for plain ASCII names.
const WideChar* WideNameOrNull(const FoundFile& found) { return found.nameW[0] != 0 ? found.nameW : nullptr; }
std::u16string WideNameOf(const FoundFile& found) {
  return found.nameW[0] != 0 ? std::u16string(found.nameW) : ToU16(found.name);
}

// The entry for `found`, stored as `storedName` (separators '\\'): the narrow name in the OEM code
// page, and the Unicode name too when the name is not plain ASCII.
NewEntry EntryFor(const FoundFile& found, const std::u16string& storedName) {
  // The OEM name is always set, and the Unicode name only for non-ASCII names.
  NewEntry entry;
  char oem[MaxPathSize];
  AnsiToOem(Narrow(storedName).c_str(), oem, sizeof oem);
  entry.name = oem;
  if (!IsAscii(storedName)) entry.wideName = storedName;
  entry.hostOs = HostWindows;
  entry.attributes = found.attributes;
  entry.modified = found.modified;
  entry.created = found.created;
  entry.accessed = found.accessed;
  return entry;
}

struct TreeContext {
  FileServices& services;
  DiskTreeReport* report;
  const OwnFiles* ownFiles;
  std::vector<FileIdentity> openFolders;  // the folders being walked, outermost first
};

void ReportSkipped(TreeContext& context, const std::u16string& storedName, const char* why) {
  if (context.report) context.report->skippedObjects.push_back(Narrow(storedName) + ": " + why);
}

// The "STM" blocks and then the "ACL" block of the object just added.
bool AddServiceBlocks(ArchiveWriter& writer, const FoundFile& found, TreeContext& context, std::string* error) {
  // An empty wide name is passed as null.
  const WideChar* nameW = found.nameW[0] ? found.nameW : nullptr;
  std::string why;
  if (writer.options().saveStreams) {
    std::vector<std::u16string> streams;
    if (!context.services.listStreams(found.name, nameW, &streams, &why)) {
      *error = std::string("cannot list the streams of ") + found.name + " (" + why + ")";
      return false;
    }
    for (const std::u16string& stream : streams) {
      // A name the extraction would refuse to append to a path is not stored.
      const std::vector<WideChar> units(stream.begin(), stream.end());
      // A refused name is only recorded and skipped; it does not fail the walk.
      if (!IsStreamNameSafe(units.data(), units.size())) {
        if (context.report) context.report->skippedStreams.push_back(found.name + Narrow(stream));
        continue;
      }
      std::unique_ptr<StreamReader> reader = context.services.openStream(found.name, nameW, stream, &why);
      if (!reader) {
        *error = std::string("cannot open the stream ") + found.name + Narrow(stream) + " (" + why + ")";
        return false;
      }
      // The block's length is the size the reader recorded when it opened the stream.
      if (!writer.addService("STM", StreamNameField(stream), *reader, reader->size())) {
        *error = std::string("cannot add the stream ") + found.name + Narrow(stream);
        return false;
      }
    }
  }
  if (writer.options().saveSecurity) {
    std::vector<uint8_t> descriptor;
    if (!context.services.readSecurity(found.name, nameW, &descriptor, &why)) {
      *error = std::string("cannot read the security data of ") + found.name + " (" + why + ")";
      return false;
    }
    // An empty descriptor adds no ACL block.
    if (!descriptor.empty()) {
      if (!IsSecurityDescriptorInBounds(descriptor.data(), descriptor.size())) {
        *error = std::string("the security data of ") + found.name + " is not a self-relative descriptor";
        return false;
      }
      if (!writer.addService("ACL", {}, descriptor.data(), descriptor.size())) {
        *error = std::string("cannot add the security data of ") + found.name;
        return false;
      }
    }
  }
  return true;
}

bool AddFound(ArchiveWriter& writer, const FoundFile& found, const std::u16string& storedName, bool named,
              TreeContext& context, std::string* error);

// Everything inside `folder`, stored below `storedPrefix` (empty or ending in '\\'). The search
// and its result live on the heap: a deep tree costs little stack per level.
bool AddFolderContent(ArchiveWriter& writer, const FoundFile& folder, const std::u16string& storedPrefix,
                      TreeContext& context, std::string* error) {
  // The search and the found record are heap-allocated, so a deep recursion does not stack
  // MaxPathSize buffers.
  std::unique_ptr<FileSearch> search(new FileSearch);
  const size_t length = strlen(folder.name);
  const WideChar* folderW = WideNameOrNull(folder);
  // The check uses +2 for the separator and the '*' appended below, plus the terminator.
  if (length + 2 >= MaxPathSize || (folderW != nullptr && WideLength(folderW) + 2 >= MaxPathSize)) {
    *error = std::string("the path ") + folder.name + " is too long";
    return false;
  }
  char mask[MaxPathSize];
  CopyText(mask, sizeof mask, folder.name);
  // An empty folder name gives the mask "*", which lists the current folder.
  if (length > 0 && !IsSeparator(uint8_t(mask[length - 1]))) AppendText(mask, sizeof mask, "\\");
  AppendText(mask, sizeof mask, "*");
  if (folderW != nullptr) {
    // The folder's own name may hold characters the ANSI code page cannot show.
    WideChar maskW[MaxPathSize];
    CopyWide(maskW, MaxPathSize, folderW);
    const size_t lengthW = WideLength(maskW);
    // folderW is non-null only when nameW[0] != 0, so lengthW is at least 1 and the index is
    // valid.
    if (!IsSeparator(maskW[lengthW - 1])) AppendWide(maskW, MaxPathSize, u"\\");
    AppendWide(maskW, MaxPathSize, u"*");
    search->SetMaskW(maskW);
  }
  search->SetMask(mask);
  // One FoundFile is reused for every result of the search.
  std::unique_ptr<FoundFile> found(new FoundFile);
  while (search->Next(*found)) {
    const std::u16string name = WideNameOf(*found);
    // The child's stored name is the prefix plus the last part of its name, so "docs\\" + "a.txt"
    // becomes "docs\\a.txt".
    const std::u16string storedName = storedPrefix + FileNamePart(name.c_str());
    if (!AddFound(writer, *found, storedName, false, context, error)) return false;
  }
  // This separates a listing that failed from one that simply ran out of names.
  if (found->searchFailed) {
    *error = std::string("cannot list ") + folder.name;
    return false;
  }
  return true;
}

// A folder entry and everything below it; a folder already being walked is left out (a loop).
bool AddFolder(ArchiveWriter& writer, const FoundFile& found, const std::u16string& storedName, TreeContext& context,
               std::string* error) {
  FileIdentity identity;
  // When no identity can be had, the folder takes no part in the loop check and is not pushed.
  const bool known = GetPathIdentity(found.name, WideNameOrNull(found), &identity);
  if (known) {
    for (const FileIdentity& open : context.openFolders) {
      if (open == identity) {
        ReportSkipped(context, storedName, "the folder is inside itself (a loop), not stored again");
        return true;
      }
    }
  }
  // An empty stored name is the content-only root: it gets no entry and no service blocks.
  if (!storedName.empty()) {
    if (!writer.addDirectory(EntryFor(found, storedName))) {
      *error = "cannot write the archive";
      return false;
    }
    if (!AddServiceBlocks(writer, found, context, error)) return false;
  }
  // The identity stays on the stack only while the folder's content is being walked, and it is
  // popped even when that walk fails.
  if (known) context.openFolders.push_back(identity);
  const bool added =
      AddFolderContent(writer, found, storedName.empty() ? storedName : storedName + u"\\", context, error);
  if (known) context.openFolders.pop_back();
  return added;
}

bool AddFile(ArchiveWriter& writer, const FoundFile& found, const std::u16string& storedName, TreeContext& context,
             std::string* error) {
  FileIdentity identity;
  // An own file is recorded in the report without being opened and counts as success.
  if (context.ownFiles != nullptr && GetPathIdentity(found.name, WideNameOrNull(found), &identity) &&
      context.ownFiles->contains(identity)) {
    if (context.report) context.report->ownFiles.push_back(Narrow(storedName));
    return true;
  }
  DiskFile file;
  file.failuresFatal = false;
  if (!file.Open(found.name, WideNameOrNull(found))) {
    *error = std::string("cannot open ") + found.name;
    return false;
  }
  DiskSource source(file);
  // The size comes from the search, taken when the folder was listed.
  if (!writer.addStream(EntryFor(found, storedName), source, int64_t(found.size))) {
    *error = std::string("cannot add ") + found.name;
    return false;
  }
  // The file is closed before its streams and security data are read through their own handles.
  file.Close();
  return AddServiceBlocks(writer, found, context, error);
}

// `named`: the object was named on the command line, where a link is followed.
bool AddFound(ArchiveWriter& writer, const FoundFile& found, const std::u16string& storedName, bool named,
              TreeContext& context, std::string* error) {
  // Stored names must fit the MaxPathSize limit that the archive's name fields allow.
  if (storedName.size() >= MaxPathSize) {
    *error = "the name " + Narrow(storedName) + " is longer than an archive holds";
    return false;
  }
  // An object named on the command line skips the kind check, so a link given there is followed.
  if (!named) {
    switch (GetPathKind(found.name, WideNameOrNull(found))) {
      case PathKind::Link:
        ReportSkipped(context, storedName, "a symbolic link or junction, not stored");
        return true;
      case PathKind::Other:
        ReportSkipped(context, storedName, "a device, pipe or socket, not stored");
        return true;
      case PathKind::Missing:
        ReportSkipped(context, storedName, "gone while its folder was read");
        return true;
      case PathKind::File:
      case PathKind::Folder:
        break;
    }
  }
  // The watch is never asked about the empty root. A refusal returns success and drops the object,
  // which for a folder includes everything below it.
  if (!storedName.empty() && context.report != nullptr && context.report->watch != nullptr &&
      !context.report->watch->take(Narrow(storedName), found.isFolder, found.size))
    return true;
  if (found.isFolder) return AddFolder(writer, found, storedName, context, error);
  return AddFile(writer, found, storedName, context, error);
}

}  // namespace

FileServices& PlatformFileServices() {
  // A single instance is shared by every walk that gets no services of its own.
  static SystemFileServices services;
  return services;
}

// Each unit is stored low byte first, so ":a" becomes 3A 00 61 00.
std::vector<uint8_t> StreamNameField(const std::u16string& stream) {
  std::vector<uint8_t> field;
  for (char16_t c : stream) {
    field.push_back(uint8_t(c & 0xFF));
    field.push_back(uint8_t(c >> 8));
  }
  return field;
}

bool AddDiskPath(ArchiveWriter& writer, const char* path, std::string* error, FileServices* services,
                 DiskTreeReport* report, const OwnFiles* ownFiles) {
  // The folder stack starts empty for each call.
  TreeContext context{services != nullptr ? *services : PlatformFileServices(), report, ownFiles, {}};
  const char* namePart = FileNamePart(path);
  std::unique_ptr<FoundFile> found(new FoundFile);
  // namePart is empty when the path ends in a separator, as in "dir\\"; that case, ".", and ".."
  // take the folder's content without an entry for the folder.
  if (namePart[0] == 0 || strcmp(namePart, ".") == 0 || strcmp(namePart, "..") == 0) {
    // The folder's content only: the folder itself gets no entry (an empty stored name).
    if (strlen(path) >= MaxPathSize) {
      *error = std::string("the path ") + path + " is too long";
      return false;
    }
    *found = FoundFile();
    CopyText(found->name, sizeof found->name, path);
    return AddFolder(writer, *found, std::u16string(), context, error);
  }
  if (!FindOne(path, nullptr, *found)) {
    *error = std::string("cannot find ") + path;
    return false;
  }
  // FindOne names the object by the path as given; keep that for reading.
  CopyText(found->name, sizeof found->name, path);
  // Clearing the wide name makes WideNameOrNull give null, so the object is read through the path
  // as given, while its stored name is the Unicode form of the last part.
  found->nameW[0] = 0;
  return AddFound(writer, *found, ToU16(namePart), true, context, error);
}

}  // namespace qiz
