#include "extract/service_data.h"

#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_reader.h"
#include "archive/service_data_reader.h"
#include "extract/extract_options.h"
#include "extract/pending_folders.h"
#include "platform/disk_file.h"
#include "platform/error_state.h"
#include "platform/message_text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/security.h"

namespace qiz {

namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// A SID at `offset`: revision, sub-authority count, 6 bytes of authority, 4 bytes per
// sub-authority.
bool SidInBounds(const uint8_t* data, size_t size, size_t offset) {
  if (offset > size || size - offset < 8) return false;
  return size - offset >= 8 + 4 * size_t(data[offset + 1]);
}

// An ACL at `offset`: revision, padding, its size, the entry count, padding; then the entries,
// each starting with type, flags and its size.
bool AclInBounds(const uint8_t* data, size_t size, size_t offset) {
  if (offset > size || size - offset < 8) return false;
  const size_t aclSize = Le16(data + offset + 2);
  const uint32_t entries = Le16(data + offset + 4);
  if (aclSize < 8 || aclSize > size - offset) return false;
  size_t at = 8;
  for (uint32_t i = 0; i < entries; i++) {
    if (aclSize - at < 4) return false;
    const uint8_t type = data[offset + at];
    const size_t entrySize = Le16(data + offset + at + 2);
    if (entrySize < 4 || entrySize > aclSize - at) return false;
    // The plain allowed, denied, audit and alarm entries end with a SID behind a 4-byte mask.
    if (type <= 3 && (entrySize < 8 || !SidInBounds(data + offset + at, entrySize, 8))) return false;
    at += entrySize;
  }
  return true;
}

}  // namespace

bool IsSecurityDescriptorInBounds(const uint8_t* data, size_t size) {
  constexpr uint32_t SelfRelative = 0x8000;
  if (data == nullptr || size < 20 || (Le16(data + 2) & SelfRelative) == 0) return false;
  const uint32_t owner = Le32(data + 4), group = Le32(data + 8), sacl = Le32(data + 12), dacl = Le32(data + 16);
  if (owner != 0 && !SidInBounds(data, size, owner)) return false;
  if (group != 0 && !SidInBounds(data, size, group)) return false;
  if (sacl != 0 && !AclInBounds(data, size, sacl)) return false;
  if (dacl != 0 && !AclInBounds(data, size, dacl)) return false;
  return true;
}

namespace {

// Whether the `length` units at `name` are a name Windows takes for a device (CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, COM1..9, LPT1..9), with or without an extension, case-insensitively.
// Stream names are only ever written on Windows, so the Windows list applies on every build.
bool NamesDevice(const WideChar* name, size_t length) {
  size_t n = 0;
  while (n < length && name[n] != u'.') n++;
  while (n > 0 && name[n - 1] == u' ') n--;
  char base[8];
  if (n == 0 || n >= sizeof base) return false;
  for (size_t i = 0; i < n; i++) {
    WideChar c = name[i];
    if (c >= u'a' && c <= u'z') c = WideChar(c - 32);
    if (c > 0x7F) return false;
    base[i] = char(c);
  }
  base[n] = 0;
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : devices)
    if (strcmp(base, device) == 0) return true;
  return n == 4 && base[3] >= '1' && base[3] <= '9' && (strncmp(base, "COM", 3) == 0 || strncmp(base, "LPT", 3) == 0);
}

}  // namespace

bool IsStreamNameSafe(const WideChar* name, size_t length) {
  if (length < 2 || name[0] != u':') return false;
  size_t end = 1;
  while (end < length && name[end] != u':') {
    const WideChar c = name[end];
    if (c < 0x20 || c == u'\\' || c == u'/' || c == 0x7F) return false;
    end++;
  }
  if (end == 1) return false;  // "::$DATA" is the file's own data
  const WideChar last = name[end - 1];
  if (last == u'.' || last == u' ') return false;
  // "file:CON" should name a stream of the file, but nothing is gained by letting a device name
  // near the path parsing that decides what a name opens.
  if (NamesDevice(name + 1, end - 1)) return false;
  if (end == length) return true;
  // Only the data type may follow.
  static const char16_t type[] = u":$DATA";
  if (length - end != 6) return false;
  for (size_t i = 0; i < 6; i++) {
    WideChar c = name[end + i];
    if (c >= u'a' && c <= u'z') c = WideChar(c - 32);
    if (c != WideChar(type[i])) return false;
  }
  return true;
}

void ApplyServiceBlock(const ExtractOptions& options, ArchiveReader& archive, const char* name,
                       const WideChar* nameW, PendingFolders* folder) {
  const ServiceHead& head = archive.serviceHead;
  // The later parts of a block split across volumes were read with its first part.
  if (head.flags & ContinuedFromPrevious) return;
  if (options.restoreSecurity && strcmp(head.entryName, "ACL") == 0) {
    if (folder == nullptr || !HasNtfsServices()) {
      SetSecurity(archive, name, nameW);
      return;
    }
    DynArray<uint8_t> descriptor;
    if (!ReadServiceData(archive, &descriptor, nullptr)) return;
    if (!folder->setSecurity(descriptor.data(), descriptor.count))
      SetSecurityData(archive.run, name, nameW, descriptor.data(), descriptor.count);
  } else if (strcmp(head.entryName, "STM") == 0) {
    WriteStream(archive, name, nameW);
  }
}

void SetSecurity(ArchiveReader& archive, const char* name, const WideChar* nameW) {
  if (!HasNtfsServices()) return;
  DynArray<uint8_t> descriptor;
  if (!ReadServiceData(archive, &descriptor, nullptr)) return;
  SetSecurityData(archive.run, name, nameW, descriptor.data(), descriptor.count);
}

void SetSecurityData(RunContext& run, const char* name, const WideChar* nameW, const uint8_t* descriptor, size_t size) {
  const bool withSystemAcl = EnableSecurityPrivileges();
  // The descriptor comes from the archive: the system is given only one whose parts all lie
  // within the data read.
  if (!IsSecurityDescriptorInBounds(descriptor, size) ||
      !SetFileSecurityData(name, nameW, descriptor, size, withSystemAcl)) {
    ShowError(run, nullptr, LoadMessage(MsgSecurityNotSet), name);
    RaiseExitCode(run, ExitCode::Warning);
  }
}

void WriteStream(ArchiveReader& archive, const char* name, const WideChar* nameW) {
  if (!HasNtfsServices()) return;
  const ServiceHead& head = archive.serviceHead;

  WideChar path[MaxPathSize];
  if (!StreamBasePath(name, nameW, path, MaxPathSize)) return;

  WideChar stream[MaxPathSize];
  const size_t units = head.serviceData.count / 2;
  const size_t pathLength = WideLength(path);
  if (pathLength + units + 1 > MaxPathSize) {
    RaiseExitCode(archive.run, ExitCode::BadData);
    return;
  }
  BytesToWide(head.serviceData.data(), stream, units);
  stream[units] = 0;
  const size_t streamLength = WideLength(stream);
  if (!IsStreamNameSafe(stream, streamLength)) {
    // A name that could reach another file or the file's own data is not written.
    char shown[MaxPathSize];
    if (!WideToAnsi(stream, shown, sizeof shown)) shown[0] = 0;
    char target[MaxPathSize * 2];
    FormatText(target, sizeof target, "%s%s", name, shown);
    ShowError(archive.run, nullptr, LoadMessage(MsgCannotCreate), target);
    RaiseExitCode(archive.run, ExitCode::BadData);
    return;
  }
  AppendWide(path, MaxPathSize, stream);

  // Writing a stream changes the file's times, and a read-only file takes no new stream: both
  // are put back afterwards.
  FoundFile found;
  const bool fileFound = FindOne(name, nameW, found);
  const bool readOnly = fileFound && (found.attributes & 0x1) != 0;
  if (readOnly) SetPathAttributes(name, nameW, found.attributes & ~0x1u);

  char pathAnsi[MaxPathSize];
  if (!WideToAnsi(path, pathAnsi, sizeof pathAnsi)) pathAnsi[0] = 0;
  {
    DiskFile output(archive.run);
    if (output.CreateOrReport(pathAnsi, path) && ReadServiceData(archive, nullptr, &output)) output.Close();
  }
  if (fileFound) {
    DiskFile file;
    if (file.Open(name, nameW, true, true)) file.SetTimes(&found.modified, &found.created, &found.accessed);
  }
  if (readOnly) SetPathAttributes(name, nameW, found.attributes);
}

}  // namespace qiz
