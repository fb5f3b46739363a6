#include "archive/volumes.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/packed_data_io.h"
#include "crypto/crc32.h"
#include "platform/disk_file.h"
#include "platform/error_state.h"
#include "platform/file_identity.h"
#include "platform/message_text.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/user_interface.h"

namespace qiz {

namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// Inserts `c` at `at`, shifting the rest (terminator included) one place right. False when the
// name would no longer fit its buffer.
bool InsertChar(char* name, size_t at, char c) {
  size_t length = strlen(name);
  if (length + 2 > MaxPathSize) return false;
  memmove(name + at + 1, name + at, length - at + 1);
  name[at] = c;
  return true;
}

void CountNewScheme(char* name) {
  ptrdiff_t p = ptrdiff_t(FindVolumeNumber(name));
  // A number of nines grows by a digit; leave a name that would not fit as it is.
  ptrdiff_t first = p;
  while (first >= 0 && name[first] == '9') first--;
  if (first != p && (first < 0 || !IsDigitChar(name[first])) && strlen(name) + 2 > MaxPathSize) return;
  name[p]++;
  while (name[p] == '9' + 1) {
    name[p] = '0';
    p--;
    if (p < 0 || !IsDigitChar(name[p])) {
      InsertChar(name, size_t(p + 1), '1');
      return;
    }
    name[p]++;
  }
}

void CountOldScheme(char* name, char* dot) {
  char* ext = dot + 1;
  if (!IsDigitChar(ext[1]) || !IsDigitChar(ext[2])) {
    // Not numbered yet (qiz, or a short extension): start at 00 behind the first character.
    if (size_t(ext - name) + 4 > MaxPathSize) return;
    strcpy(ext + 1, "00");
    return;
  }
  char* p = ext + 2;
  (*p)++;
  while (*p == '9' + 1) {
    if (p[-1] == '.') {
      *p = 'A';
      return;
    }
    *p = '0';
    p--;
    (*p)++;
  }
}

// Reads what the reader's volume starts with into `part` (its length and the CRC of its first
// VolumeStartBytes bytes); the position is kept.
void ReadVolumeStart(ArchiveReader& archive, VolumePart* part) {
  part->length = archive.GetLength();
  const int64_t position = archive.Tell();
  uint32_t crc = 0xFFFFFFFFu;
  if (part->length > 0 && archive.TrySeek(0, SeekFromStart)) {
    uint8_t chunk[4096];
    int64_t left = part->length < VolumeStartBytes ? part->length : VolumeStartBytes;
    while (left > 0) {
      const int32_t n = archive.ReadOnce(chunk, uint32_t(left < int64_t(sizeof chunk) ? left : int64_t(sizeof chunk)));
      if (n <= 0) break;
      crc = UpdateCrc32(crc, chunk, size_t(n));
      left -= n;
    }
  }
  archive.TrySeek(position, SeekFromStart);
  part->startCrc = ~crc;
}

// Remembers the volume the reader holds; a set is started afresh when the reader is not on the
// volume remembered last (a new archive, or the first switch). False when there was no memory to
// remember it (the set could not be checked for repeats).
bool RememberCurrentVolume(ArchiveReader& archive) {
  VolumePart current;
  if (!GetFileIdentity(archive.handle, &current.identity)) return true;
  DynArray<VolumePart>& parts = archive.volumeParts;
  if (parts.count == 0 || !SameFile(parts[parts.count - 1].identity, current.identity)) {
    parts.Reset();
    CopyFolderPart(archive.narrowName, archive.volumeSetFolder, sizeof archive.volumeSetFolder);
  }
  if (parts.count > 0 && SameFile(parts[parts.count - 1].identity, current.identity)) return true;
  if (parts.count >= MaxVolumesInSet) return true;
  ReadVolumeStart(archive, &current);
  return parts.Push(current);
}

// Opens `name` as the next volume; refuses (closed again) a file already read in this set or one
// under the very name of the volume being left, which would be read again and again. Where the
// next volume must start an entry (`startsEntry`: the volume left ended between entries), also a
// copy of a volume already read: its entries would be extracted a second time. (Volumes that go
// on with a split entry may rightly read alike, a long run of equal bytes stored across several;
// the continuation check tells those.)
bool OpenNewVolume(ArchiveReader& archive, const char* name, const char* previousName, bool startsEntry) {
  if (strcmp(name, previousName) == 0) return false;
  if (!archive.Open(name, nullptr, false, false)) return false;
  VolumePart opened;
  if (GetFileIdentity(archive.handle, &opened.identity)) {
    DynArray<VolumePart>& parts = archive.volumeParts;
    ReadVolumeStart(archive, &opened);
    bool known = parts.count >= MaxVolumesInSet;
    for (uint32_t i = 0; i < parts.count && !known; i++) {
      known = SameFile(parts[i].identity, opened.identity) ||
              (startsEntry && parts[i].length == opened.length && parts[i].startCrc == opened.startCrc);
    }
    if (known) {
      archive.Close();
      return false;
    }
    if (!parts.Push(opened)) {
      ReportOutOfMemory(archive.run);
      archive.Close();
      return false;
    }
  }
  return true;
}

// Opens the file named like `name` in the folder of the set's first volume, when that is another
// folder; `name` becomes that path on success.
bool OpenBesideFirstVolume(ArchiveReader& archive, char* name, const char* previousName, bool startsEntry) {
  const char* folder = archive.volumeSetFolder;
  char own[MaxPathSize];
  CopyFolderPart(name, own, sizeof own);
  if (strcmp(own, folder) == 0) return false;
  char beside[MaxPathSize];
  CopyText(beside, sizeof beside, folder);
  if (strlen(beside) + strlen(FileNamePart(name)) + 1 > sizeof beside) return false;
  AppendText(beside, sizeof beside, FileNamePart(name));
  if (!OpenNewVolume(archive, beside, previousName, startsEntry)) return false;
  CopyText(name, MaxPathSize, beside);
  return true;
}

}  // namespace

size_t FindVolumeNumber(const char* name) {
  // Only the file name part is searched: a set whose file name holds no digit must not count in
  // a folder's number and so look for its next volume in another folder.
  const ptrdiff_t namePart = FileNamePart(name) - name;
  ptrdiff_t length = ptrdiff_t(strlen(name));
  if (length == namePart) return size_t(namePart);
  ptrdiff_t c = length - 1;
  while (c > namePart && !IsDigitChar(name[c])) c--;
  ptrdiff_t n = c;
  while (n > namePart && IsDigitChar(name[n])) n--;
  for (; n > namePart && name[n] != '.'; n--) {
    if (IsDigitChar(name[n])) {
      const char* dot = FindChar(name + namePart, '.');
      if (dot != nullptr && dot - name < n) return size_t(n);
      break;
    }
  }
  return size_t(c);
}

bool HasVolumeNumber(const char* name) {
  for (const char* p = FileNamePart(name); *p; p++)
    if (IsDigitChar(*p)) return true;
  return false;
}

void MakeNextVolumeName(char* name, bool oldScheme) {
  char* dot = const_cast<char*>(ExtensionOf(name));
  if (dot == nullptr) {
    if (strlen(name) + 5 > MaxPathSize) return;
    AppendText(name, MaxPathSize, ".qiz");
    dot = const_cast<char*>(ExtensionOf(name));
  } else if (dot[1] == 0 || CompareNoCase(dot + 1, "exe") == 0 || CompareNoCase(dot + 1, "sfx") == 0) {
    if (size_t(dot - name) + 5 > MaxPathSize) return;
    strcpy(dot + 1, "qiz");
  }
  if (oldScheme)
    CountOldScheme(name, dot);
  else
    CountNewScheme(name);
}

namespace {

// Makes `name` the name of the volume after it and finds that file; false at the end of the set
// (a name that cannot be advanced, no such file, or a folder).
bool FindNextVolume(char* name, bool oldScheme, FoundFile& found) {
  char next[MaxPathSize];
  CopyText(next, sizeof next, name);
  MakeNextVolumeName(next, oldScheme);
  if (strcmp(next, name) == 0 || !FindOne(next, nullptr, found) || found.isFolder) return false;
  CopyText(name, MaxPathSize, next);
  return true;
}

}  // namespace

int64_t SetLengthFrom(ArchiveReader& archive) {
  int64_t total = archive.GetLength();
  if (total < 0) return 0;
  const bool oldScheme = (archive.archiveHead.flags & MainNewNumbering) == 0;
  char name[MaxPathSize];
  CopyText(name, sizeof name, archive.narrowName);
  FoundFile found;
  for (uint32_t volumes = 1; volumes < MaxVolumesInSet && FindNextVolume(name, oldScheme, found); volumes++)
    total += int64_t(found.size);
  return total;
}

namespace {

uint32_t Little16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Little32(const uint8_t* p) { return Little16(p) | Little16(p + 2) << 16; }

// Counts the file entries of `file` from the block at `pos` on, from the fixed fields of each
// header alone: nothing is decoded or reported (the walk proper reports damage). Stops at the
// end block, the end of the file or a header that does not move forward, so the pass costs at
// most one small read per block.
uint32_t CountFilesFrom(DiskFile& file, int64_t pos) {
  const int64_t length = file.GetLength();
  uint32_t files = 0;
  // The block head, a file header's fields up to its attributes, and its high sizes.
  uint8_t head[BlockHeadSize + 33];
  while (pos + BlockHeadSize <= length && file.TrySeek(pos, SeekFromStart)) {
    const int32_t got = file.ReadOnce(head, sizeof head);
    if (got < int32_t(BlockHeadSize)) break;
    const uint8_t kind = head[2];
    const uint32_t flags = Little16(head + 3);
    int64_t next = pos + Little16(head + 5);
    if (kind == EndBlock) break;
    if (kind == FileBlock || kind == ServiceBlock) {
      const bool large = (flags & LargeSizes) != 0;
      if (got < int32_t(large ? sizeof head : BlockHeadSize + 25)) break;
      next += int64_t(Little32(head + 7)) + (large ? int64_t(Little32(head + 32)) << 32 : 0);
      if (kind == FileBlock && (flags & DictionaryMask) != DictionaryMask && (flags & ContinuedFromPrevious) == 0)
        files++;
    } else if (flags & HasDataSize) {
      if (got < int32_t(BlockHeadSize + 4)) break;
      next += Little32(head + 7);
    }
    if (next <= pos) break;
    pos = next;
  }
  return files;
}

}  // namespace

uint32_t SetFileCountFrom(ArchiveReader& archive) {
  if (archive.headersEncrypted || !archive.IsOpen()) return 0;
  uint32_t files;
  {
    SavedPosition keep(&archive);
    files = CountFilesFrom(archive, archive.Tell());
  }
  const bool oldScheme = (archive.archiveHead.flags & MainNewNumbering) == 0;
  char name[MaxPathSize];
  CopyText(name, sizeof name, archive.narrowName);
  FoundFile found;
  for (uint32_t volumes = 1; volumes < MaxVolumesInSet && FindNextVolume(name, oldScheme, found); volumes++) {
    // A following volume begins with the marker and its main header.
    DiskFile volume;
    uint8_t start[BlockHeadSize * 2];
    if (!volume.Open(name, nullptr) || volume.ReadOnce(start, sizeof start) != int32_t(sizeof start) ||
        start[BlockHeadSize + 2] != MainBlock)
      break;
    files += CountFilesFrom(volume, BlockHeadSize + Little16(start + BlockHeadSize + 5));
  }
  return files;
}

bool ContinueInNextVolume(ArchiveReader& archive, PackedDataIo* io) {
  // An encrypted header that failed its check closes the volume it was read from: there is no
  // position to come back to, and the set cannot go on.
  if (!archive.IsOpen()) return false;
  const uint8_t kind = archive.lastBlockKind;
  // The header of the part just finished; it holds the continuation header once positioned.
  EntryHead& part = kind == ServiceBlock ? archive.serviceHead : archive.entryHead;
  const bool split = (kind == FileBlock || kind == ServiceBlock) && (part.flags & ContinuedInNext) != 0;

  // A finished part carries the CRC of its packed bytes.
  if (io != nullptr && split && part.version >= 20 && part.dataCrc != 0xFFFFFFFFu &&
      io->packedDataCrc != ~part.dataCrc)
    ShowError(archive.run, nullptr, LoadMessage(MsgPackedCrcFailed), part.entryName);

  // What the continuation of a split entry must repeat: its name and whole size.
  char splitName[MaxPathSize];
  CopyText(splitName, sizeof splitName, part.entryName);
  const int64_t splitSize = part.unpackedSize64;

  if (!RememberCurrentVolume(archive)) {
    ReportOutOfMemory(archive.run);
    return false;
  }
  const int64_t position = archive.Tell();
  const int64_t finishedLength = archive.GetLength();
  char previousName[MaxPathSize];
  WideChar previousWide[MaxPathSize];
  CopyText(previousName, sizeof previousName, archive.narrowName);
  CopyWide(previousWide, MaxPathSize, archive.wideName);
  archive.Close();

  char next[MaxPathSize];
  CopyText(next, sizeof next, previousName);
  MakeNextVolumeName(next, (archive.archiveHead.flags & MainNewNumbering) == 0);
  bool opened = false;
  bool triedOldScheme = false;
  for (;;) {
    if (OpenNewVolume(archive, next, previousName, !split)) {
      opened = true;
      break;
    }
    if (!triedOldScheme) {
      // Sets renamed by hand or written by other tools may use the other scheme.
      triedOldScheme = true;
      char alternative[MaxPathSize];
      CopyText(alternative, sizeof alternative, previousName);
      MakeNextVolumeName(alternative, true);
      if (OpenNewVolume(archive, alternative, previousName, !split)) {
        CopyText(next, sizeof next, alternative);
        opened = true;
        break;
      }
      // A volume the user pointed to in another folder does not take the rest of the set along:
      // the following ones are looked for beside the first volume as well.
      if (OpenBesideFirstVolume(archive, next, previousName, !split) ||
          OpenBesideFirstVolume(archive, alternative, previousName, !split)) {
        opened = true;
        break;
      }
    }
    if (AskNextVolume(archive.run, next) == 0) break;
  }

  // Back to the volume left, at the position left, when the next one cannot be used.
  auto reopenPrevious = [&]() {
    if (archive.Open(previousName, previousWide[0] ? previousWide : nullptr, false, false))
      archive.Seek(position, SeekFromStart);
  };
  if (!opened) {
    ShowError(archive.run, nullptr, LoadMessage(MsgVolumeAbsent));
    reopenPrevious();
    return false;
  }

  if (!archive.RecognizeOrStop(true)) return false;
  if (!archive.IsOpen()) return false;  // a header of the new volume failed its check
  char line[MaxPathSize + 256];
  FormatText(line, sizeof line, LoadMessage(MsgExtractingFrom), FileNamePart(archive.narrowName));
  LogText(archive.run, line);

  bool found = split ? archive.FindBlock(kind) != 0 : archive.ReadBlockHeader() != 0;
  if (!archive.IsOpen()) return false;
  // A header walk (no channel) goes on with the block the reader holds. When the read ended on a
  // header that was rejected (or on the end of the volume), the records describe no block of this
  // volume: taken as the next block, a damaged header would be extracted, or its flags would lead
  // the walk on to yet another volume. The set ends there. Only an end block met while searching
  // for a continuation is a block the walk can go on with.
  if (io == nullptr && !found && !(split && archive.lastBlockKind == EndBlock)) return false;
  // A continuation is the next part of the same entry: a part that starts an entry, or one of
  // another name or size, shows a volume that is not the next one of this set (a copy of an
  // earlier part, or another set's). Read on, it would end the entry short, checked against the
  // CRC of a part, or fill it with other data: the required volume is not there, and what is
  // there is damage to the set.
  if (split && found &&
      ((part.flags & ContinuedFromPrevious) == 0 || strcmp(part.entryName, splitName) != 0 ||
       part.unpackedSize64 != splitSize)) {
    ShowError(archive.run, nullptr, LoadMessage(MsgVolumeAbsent));
    RaiseExitCode(archive.run, ExitCode::BadData);
    archive.Close();
    reopenPrevious();
    return false;
  }
  if (found && (archive.lastBlockKind == FileBlock || archive.lastBlockKind == ServiceBlock)) {
    EntryHead& head = archive.lastBlockKind == FileBlock ? archive.entryHead : archive.serviceHead;
    if (archive.lastBlockKind == FileBlock) head.NormalizeAttributes();
    archive.Seek(archive.followingBlockPos - head.packedSize64, SeekFromStart);
  }

  if (io != nullptr) {
    if (kind == EndBlock || (split && !found)) {
      io->continuesInNextVolume = false;
      io->packedLeft = 0;
    } else {
      io->continuesInNextVolume = (part.flags & ContinuedInNext) != 0;
      io->packedLeft = part.packedSize64;
    }
    io->archiveSize = archive.GetLength();
    io->volumesDone += finishedLength;
    io->packedRead = 0;
    io->packedDataCrc = 0xFFFFFFFFu;
  }
  return true;
}

}  // namespace qiz
