// Adding files and folders from the disk to an archive, with their times and attributes, and
// (where the file system has them) their named data streams and security descriptors.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "platform/path_kind.h"
#include "platform/text.h"

namespace qiz {

// The bytes of one named stream of a file.
class StreamReader : public EntrySource {
 public:
  virtual ~StreamReader() = default;
  // Length of the stream when it was opened.
  virtual int64_t size() = 0;
};

// Where the named data streams and the security descriptor of a file or folder come from: the
// platform (PlatformFileServices) or, in tests, a made-up source. Each call gets the object's
// name in both forms (the wide one may be empty). A failing call leaves a reason in `why`.
class FileServices {
 public:
  virtual ~FileServices() = default;
  // The names of the object's named data streams, each ":name" (UTF-16); none where the file
  // system has no such streams.
  virtual bool listStreams(const char* name, const WideChar* nameW, std::vector<std::u16string>* streams,
                           std::string* why) = 0;
  // Opens one stream that listStreams gave; null when it cannot be opened.
  virtual std::unique_ptr<StreamReader> openStream(const char* name, const WideChar* nameW,
                                                   const std::u16string& stream, std::string* why) = 0;
  // The self-relative security descriptor of the object; empty where the system keeps none.
  virtual bool readSecurity(const char* name, const WideChar* nameW, std::vector<uint8_t>* descriptor,
                            std::string* why) = 0;
};

// The services of the system the tool runs on (NTFS streams and descriptors on Windows NT;
// nothing on POSIX).
FileServices& PlatformFileServices();

// The files of the archive being written (and of the archive it replaces), which a walk that
// meets them leaves out.
class OwnFiles {
 public:
  virtual bool contains(const FileIdentity& identity) const = 0;

 protected:
  ~OwnFiles() = default;
};

// Told of each object the walk is about to store, below the named path and the path itself:
// the tool's --exclude, --dry-run and entry list. False leaves the object out (a folder with
// everything below it). Names as stored (separators '\\').
class DiskTreeWatch {
 public:
  virtual bool take(const std::string& storedName, bool folder, uint64_t size) = 0;

 protected:
  ~DiskTreeWatch() = default;
};

// What AddDiskPath met besides errors. Names are the names the objects would have had in the
// archive (separators '\\').
struct DiskTreeReport {
  // Streams that were left out because their names could not be restored ("file:name").
  std::vector<std::string> skippedStreams;
  // Objects below the named paths that were left out, each "name: why" (links, devices, pipes,
  // a folder inside itself).
  std::vector<std::string> skippedObjects;
  // Files of the archive being written that were left out.
  std::vector<std::string> ownFiles;
  // Asked before each object is stored; null: everything is.
  DiskTreeWatch* watch = nullptr;
};

// Adds the file or folder at `path` under its own name (a folder with everything below it).
// A path that ends in a separator, or names "." or "..", adds the folder's content without the
// folder itself. Each file or folder is followed by an "STM" block per named data stream (when
// the writer's options.saveStreams) and then an "ACL" block with its security descriptor (when
// options.saveSecurity): the descriptor comes last, since it may deny writing the streams.
//
// The path itself may be a link (it is followed: the user named it); below it the walk follows
// no link. Links, junctions, devices, pipes and sockets there are left out and reported: the
// extraction writes files and folders only and never through a link. So is a folder met again
// inside itself (a loop through a mount), and, silently, every file of `ownFiles`. Names are
// taken in their Unicode form, and stored with it whenever they are not plain ASCII.
// `services` null: the platform's. False with `error` set when something could not be read or
// written, or a name is too long for an archive.
bool AddDiskPath(ArchiveWriter& writer, const char* path, std::string* error, FileServices* services = nullptr,
                 DiskTreeReport* report = nullptr, const OwnFiles* ownFiles = nullptr);

// The data of an "STM" block's header: the stream name as UTF-16 units, low byte first.
std::vector<uint8_t> StreamNameField(const std::u16string& stream);

}  // namespace qiz
