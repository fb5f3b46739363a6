// qiz list: the entries of an archive with their sizes, times, attributes, method and flags.
// Names are shown with their control and escape characters escaped, as every console line is.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "driver/sfx_session.h"
#include "platform/disk_file.h"
#include "platform/error_state.h"
#include "platform/os_file.h"
#include "platform/paths.h"
#include "tools/qiz/commands.h"
#include "ui/console_interface.h"

namespace qiz {

namespace {

void Attributes(const EntryHead& e, char* out) {
  if (e.hostOs <= HostWindows) {
    out[0] = (e.attributes & 0x10) || e.IsDirectory() ? 'D' : '.';
    out[1] = (e.attributes & 0x01) ? 'R' : '.';
    out[2] = (e.attributes & 0x02) ? 'H' : '.';
    out[3] = (e.attributes & 0x04) ? 'S' : '.';
    out[4] = (e.attributes & 0x20) ? 'A' : '.';
    out[5] = 0;
  } else {
    snprintf(out, 16, "%05o", unsigned(e.attributes & 0xFFFF) & 07777);
  }
}

void Flags(const EntryHead& e, char* out) {
  size_t n = 0;
  if (e.flags & EntryEncrypted) out[n++] = '*';
  if (e.flags & EntrySolid) out[n++] = 's';
  if (e.flags & ContinuedFromPrevious) out[n++] = '<';
  if (e.flags & ContinuedInNext) out[n++] = '>';
  if (e.flags & UnicodeName) out[n++] = 'u';
  if (e.flags & ExtendedTimes) out[n++] = 't';
  if (e.flags & LargeSizes) out[n++] = 'L';
  if (n == 0) out[n++] = '-';
  out[n] = 0;
}

}  // namespace

namespace {

// True when the archive marker stands where the reader looks for it: at the start, or behind a
// module within the search window.
bool HasArchiveMarker(const char* name) {
  DiskFile file;
  file.failuresFatal = false;
  if (!file.Open(name, nullptr)) return true;  // not for this check to report
  std::vector<uint8_t> bytes(MarkerSearchWindow - 16 + sizeof ArchiveMarker);
  int32_t length = 0;
  for (;;) {
    const int32_t n = file.Read(bytes.data() + length, int32_t(bytes.size()) - length);
    if (n <= 0) break;
    length += n;
  }
  if (length >= int32_t(sizeof ArchiveMarker) && memcmp(bytes.data(), ArchiveMarker, sizeof ArchiveMarker) == 0)
    return true;
  for (int32_t i = sizeof ArchiveMarker; i + int32_t(sizeof ArchiveMarker) <= length; i++)
    if (bytes[i] == ArchiveMarker[0] && memcmp(bytes.data() + i, ArchiveMarker, sizeof ArchiveMarker) == 0) return true;
  return false;
}

}  // namespace

int RefuseNonArchive(const char* name) {
  if (HasArchiveMarker(name)) return 0;
  fprintf(stderr, "qiz: %s is not an archive (no archive marker in it)\n", ShownText(name).c_str());
  return int(ExitCode::Fatal);
}

int ListCommand(int argc, char** argv) {
  if (argc != 1) {
    fprintf(stderr, "usage: qiz list ARCHIVE\n");
    return 1;
  }
  ResetSession();
  InstallConsole(false, false);
  ClearCode(Session());
  ArchiveReader archive(Session());
  if (!archive.OpenOrReport(argv[0], nullptr)) {
    RaiseExitCode(Session(), ExitCode::OpenFailed);
    return FinishRun();
  }
  if (!archive.Recognize(true)) {
    archive.Close();
    if (RefuseNonArchive(argv[0]) == 0 && !RunStopped(Session()))
      fprintf(stderr, "qiz: %s is encrypted in a form newer than this program reads (version %u)\n",
              ShownText(argv[0]).c_str(), unsigned(archive.archiveHead.cryptVersion));
    RaiseExitCode(Session(), ExitCode::Fatal);
    return FinishRun();
  }
  printf("Archive %s%s%s\n", ShownText(argv[0]).c_str(), archive.solid ? ", solid" : "", archive.hasComment ? ", with comment" : "");
  printf("%-6s %14s %14s  %-19s %-7s %-5s %s\n", "Attr", "Size", "Packed", "Modified", "Method", "Flags", "Name");
  uint64_t totalSize = 0, totalPacked = 0;
  uint32_t files = 0;
  // The walk goes on through the following volumes of a set: at an end block that announces
  // one, and where the headers end while an entry goes on.
  for (;;) {
    if (archive.ReadBlockHeader() == 0) {
      const bool split = archive.lastBlockKind == FileBlock && (archive.entryHead.flags & ContinuedInNext) != 0;
      if (!split) break;
      if (!ContinueInNextVolume(archive, nullptr)) {
        RaiseExitCode(Session(), ExitCode::Warning);
        break;
      }
    } else if (archive.lastBlockKind == EndBlock) {
      if ((archive.endHead.flags & EndNextVolume) == 0) break;
      if (!ContinueInNextVolume(archive, nullptr)) {
        RaiseExitCode(Session(), ExitCode::Warning);
        break;
      }
      archive.Seek(archive.blockPos, SeekFromStart);
      continue;
    }
    if (archive.lastBlockKind == FileBlock) {
      EntryHead& e = archive.entryHead;
      char name[MaxPathSize];
      if (e.entryWideName[0] == 0 || !WideToAnsi(e.entryWideName, name, sizeof name))
        OemToAnsi(e.entryName, name, sizeof name);
      // Stored names separate folders with backslashes; shown with the system's separator.
      for (char* p = name; *p != 0; p++)
        if (*p == '\\') *p = NativeSeparator;
      char attributes[16], flags[16], method[24];
      Attributes(e, attributes);
      Flags(e, flags);
      if (e.method == MethodStore)
        snprintf(method, sizeof method, "store");
      else
        snprintf(method, sizeof method, "m%d/%d", e.method - MethodStore, e.version);
      const TimeStamp& t = e.modified;
      printf("%-6s %14" PRId64 " %14" PRId64 "  %04d-%02d-%02d %02d:%02d:%02d %-7s %-5s %s\n", attributes,
             e.unpackedSize64, e.packedSize64, int(t.year), int(t.month), int(t.day), int(t.hour), int(t.minute),
             int(t.second), method, flags, ShownText(name).c_str());
      // A split entry counts once; its parts add their packed sizes.
      if (!e.IsDirectory()) {
        totalPacked += uint64_t(e.packedSize64);
        if ((e.flags & ContinuedFromPrevious) == 0) {
          totalSize += uint64_t(e.unpackedSize64);
          files++;
        }
      }
    } else if (archive.lastBlockKind == ServiceBlock) {
      printf("%-6s %14" PRId64 " %14" PRId64 "  %-19s %-7s %-5s [%s]\n", "", archive.serviceHead.unpackedSize64,
             archive.serviceHead.packedSize64, "", "", "", ShownText(archive.serviceHead.entryName).c_str());
    }
    archive.SkipToNextBlock();
  }
  printf("%u files, %" PRIu64 " bytes, %" PRIu64 " packed\n", files, totalSize, totalPacked);
  return FinishRun();
}

}  // namespace qiz
