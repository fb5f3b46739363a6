#include "extract/extractor.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "crypto/crc32.h"
#include "extract/output_file.h"
#include "extract/service_data.h"
#include "extract/wildcards.h"
#include "platform/disk_file.h"
#include "platform/error_state.h"
#include "platform/path_kind.h"
#include "platform/paths.h"
#include "platform/user_interface.h"
#include "ui/message_table.h"
#include "unpack/unpacker.h"

namespace qiz {

ExtractOptions::~ExtractOptions() {
  volatile char* p = password;
  for (size_t i = 0; i < sizeof password; i++) p[i] = 0;
}

Extractor::Extractor() {
  dataIo.reset();
  if (!unpacker.init()) ReportOutOfMemory();
}

Extractor::~Extractor() {
  volatile char* p = password;
  for (size_t i = 0; i < sizeof password; i++) p[i] = 0;
}

void RunExtraction(const char* modulePath) {
  ClearCode();
  BuildCrcTable();
  ExtractOptions options;
  options.command = 'X';
  options.masks.Append("*", nullptr);
  options.archiveNames.Append(modulePath, nullptr);
  Extractor extractor;
  extractor.Run(options);
}

void Extractor::Run(ExtractOptions& options) {
  passwordDeclined = false;
  pendingFolders.clear();
  options.archiveNames.RestartReading();
  while (options.archiveNames.ReadNextCopy(archiveName, archiveNameW, MaxPathSize)) WalkArchive(options);
  // The folders' own settings, now that nothing more is written into them.
  pendingFolders.applyAll();
  if (extractedCount == 0) {
    if (!passwordDeclined) ShowError(nullptr, LoadMessage(MsgNothingExtracted));
    RaiseExitCode(ExitCode::Warning);
  }
}

void Extractor::WalkArchive(ExtractOptions& options) {
  ArchiveReader archive(&options);
  if (!archive.OpenOrReport(archiveName, archiveNameW[0] ? archiveNameW : nullptr)) {
    RaiseExitCode(ExitCode::OpenFailed);
    return;
  }
  if (!archive.Recognize(true)) {
    if (HasExtension(archiveName, "qiz")) RaiseExitCode(ExitCode::Warning);
    return;
  }
  if (!archive.IsOpen()) return;

  dataIo.archiveSize = archive.GetLength();
  if (options.password[0]) {
    CopyText(password, sizeof password, options.password);
    passwordGiven = true;
  }
  dataIo.continuesInNextVolume = false;
  lastEntryWritten = false;
  authenticitySeen = false;
  matchedCount = 0;
  everyMatchExact = true;

  for (;;) {
    int64_t headerSize = archive.ReadBlockHeader();
    if (!ExtractEntry(options, archive, headerSize)) break;
  }
}

bool Extractor::ExtractEntry(ExtractOptions& options, ArchiveReader& archive, int64_t headerSize) {
  // A. No more headers: an entry may go on in the next volume.
  if (headerSize <= 0) {
    if (!dataIo.continuesInNextVolume) return false;
    if (!ContinueInNextVolume(archive, nullptr)) {
      RaiseExitCode(ExitCode::Warning);
      return false;
    }
    authenticitySeen = false;
  }

  // B. Blocks other than file entries.
  switch (archive.lastBlockKind) {
    case FileBlock:
      return ExtractFileEntry(options, archive);
    case OldAuthBlock1:
    case OldAuthBlock2:
      authenticitySeen = true;
      break;
    case ServiceBlock:
      if (strcmp(archive.serviceHead.entryName, "AV") == 0) authenticitySeen = true;
      if (lastEntryWritten)
        ApplyServiceBlock(options, archive, destName, destNameW[0] ? destNameW : nullptr,
                          lastEntryPending ? &pendingFolders : nullptr);
      break;
    case EndBlock:
      if ((archive.endHead.flags & EndNextVolume) == 0) return false;
      if (!ContinueInNextVolume(archive, nullptr)) {
        RaiseExitCode(ExitCode::Warning);
        return false;
      }
      authenticitySeen = false;
      archive.Seek(archive.blockPos, SeekFromStart);
      return true;
    default:
      break;
  }
  archive.SkipToNextBlock();
  return true;
}

bool Extractor::DestinationIsSafe(const ExtractOptions& options) {
  // Names were stripped of climbing and root prefixes already; what remains to guard against is
  // a link or a device standing somewhere in the path below the destination folder, which would
  // carry the write outside it (or into a device). Each component is checked, the last included.
  // A name that was stripped to nothing would name the destination folder itself.
  if (destName[strlen(options.destFolder)] == 0) return false;
  if (destNameW[0]) {
    size_t skip = 0;
    WideChar folderW[MaxPathSize];
    if (options.destFolderW[0])
      skip = WideLength(options.destFolderW);
    else if (AnsiToWide(options.destFolder, folderW, MaxPathSize))
      skip = WideLength(folderW);
    const size_t length = WideLength(destNameW);
    if (length <= skip) return false;
    WideChar path[MaxPathSize];
    size_t componentStart = skip;
    for (size_t i = skip + 1; i <= length; i++) {
      if (i < length && destNameW[i] != u'\\' && destNameW[i] != u'/') continue;
      // The wide form keeps a lone "..", which would name the folder above the destination.
      if (i - componentStart == 2 && destNameW[componentStart] == u'.' && destNameW[componentStart + 1] == u'.')
        return false;
      componentStart = i + 1;
      CopyWide(path, i + 1, destNameW);
      PathKind kind = GetPathKind(nullptr, path);
      if (kind == PathKind::Link || kind == PathKind::Other) return false;
    }
  } else {
    const size_t skip = strlen(options.destFolder);
    const size_t length = strlen(destName);
    char path[MaxPathSize];
    for (size_t i = skip + 1; i <= length; i++) {
      if (i < length && destName[i] != '\\' && destName[i] != '/') continue;
      CopyText(path, i + 1, destName);
      PathKind kind = GetPathKind(path, nullptr);
      if (kind == PathKind::Link || kind == PathKind::Other) return false;
    }
  }
  // Device names open devices wherever they stand.
  char component[MaxPathSize];
  for (const char* p = destName + strlen(options.destFolder); *p;) {
    size_t n = 0;
    while (p[n] && p[n] != '\\' && p[n] != '/') n++;
    CopyText(component, n + 1, p);
    if (n > 0 && IsDeviceName(component)) return false;
    if (n == 2 && p[0] == '.' && p[1] == '.') return false;
    p += n;
    while (*p == '\\' || *p == '/') p++;
  }
  return true;
}

bool Extractor::ExtractFileEntry(ExtractOptions& options, ArchiveReader& archive) {
  EntryHead& entry = archive.entryHead;
  // C1-C3.
  lastEntryWritten = false;
  lastEntryPending = false;
  if (authenticitySeen) return false;
  uint32_t maskCount = options.masks.itemCount;
  if (matchedCount >= maskCount && everyMatchExact) return false;

  // C4-C7: the working names.
  char name[MaxPathSize];
  WideChar nameW[MaxPathSize];
  OemToAnsi(entry.entryName, name, sizeof name);
  CopyText(entry.entryName, MaxPathSize, name);
  nameW[0] = 0;
  bool exact = false;
  bool matched = SelectEntry(options, entry, name, &exact) != 0;
  if (matched && !exact) everyMatchExact = false;
  const bool useWide = (entry.flags & UnicodeName) != 0;
  if (useWide) {
    StripUnsafePrefix(entry.entryWideName, nameW);
    char converted[MaxPathSize];
    if (WideToAnsi(nameW, converted, sizeof converted) && IsValidFileName(converted))
      CopyText(name, sizeof name, converted);
  }
  StripUnsafePrefix(name, name);

  // C8-C12.
  if (entry.IsVolumeLabel()) return true;
  if ((entry.flags & EntryHasVersion) && !exact) matched = false;
  entry.NormalizeAttributes();
  dataIo.continuesInNextVolume = (entry.flags & ContinuedInNext) != 0;
  dataIo.volumeUnavailable = false;
  archive.Seek(archive.followingBlockPos - entry.packedSize64, SeekFromStart);

  // C13.
  bool solidOnly = false;
  bool testOnly = options.command == 'T';
  bool extract = false;
  if (!matched) {
    if (!archive.solid) return EndOfEntry(archive, matched, extract);
    solidOnly = true;
  }

  // C14-C15.
  if (!ShowExtracting(name, solidOnly)) return false;
  if ((entry.flags & EntryEncrypted) && password[0] == 0) {
    if (!AskPassword(PasswordForEntry, name, password)) {
      LogError(LoadMessage(MsgWrongPassword), name);
      passwordDeclined = true;
      return false;
    }
  }

  // C16: the destination.
  CopyText(destName, sizeof destName, options.destFolder);
  AppendText(destName, sizeof destName, name);
  destNameW[0] = 0;
  if (useWide) {
    if (options.destFolderW[0])
      CopyWide(destNameW, MaxPathSize, options.destFolderW);
    else if (!AnsiToWide(options.destFolder, destNameW, MaxPathSize))
      destNameW[0] = 0;
    AppendWide(destNameW, MaxPathSize, nameW);
  }
  const WideChar* destW = destNameW[0] ? destNameW : nullptr;

  // C17-C19.
  extract = !solidOnly && (entry.flags & ContinuedFromPrevious) == 0;
  if (entry.version != UnpackVersion29 && entry.version != UnpackVersion36 && entry.method != MethodStore) {
    ShowError(nullptr, LoadMessage(MsgUnknownMethod), name);
    extract = false;
    RaiseExitCode(ExitCode::Warning);
  }
  {
    DiskFile output;

    if (entry.IsDirectory()) {
      // C20-C24: folders.
      if (!extract || testOnly) return true;
      extractedCount++;
      bool made = false;
      if (!DestinationIsSafe(options)) {
        ShowError(nullptr, LoadMessage(MsgCannotCreateFolder), destName);
        RaiseExitCode(ExitCode::CreateFailed);
        return true;
      }
      // The attributes, like the time, are set when the run ends (PendingFolders).
      if (MakeFolder(destName, destW, 0) == FolderCreated) {
        made = true;
      } else {
        uint32_t existing = GetPathAttributes(destName, destW);
        if (existing != InvalidAttributes && !IsFolderAttr(existing)) {
          bool declined = false;
          CreateOutputFile(options, nullptr, destName, destNameW, entry.dosTime, entry.unpackedSize64, &declined);
          destW = destNameW[0] ? destNameW : nullptr;
        }
        MakeFolderPath(destName, destW, true);
        if (MakeFolder(destName, destW, 0) == FolderCreated) {
          made = true;
        } else if (IsFolderAttr(GetPathAttributes(destName, destW))) {
          made = true;
        } else {
          ShowError(nullptr, LoadMessage(MsgCannotCreateFolder), destName);
          RaiseExitCode(ExitCode::CreateFailed);
        }
      }
      if (made) {
        lastEntryWritten = true;
        // Writing the folder's contents would move its time, and its descriptor may deny
        // writing them: both wait for the end of the run, unless the list is full.
        lastEntryPending = pendingFolders.add(destName, destW, entry.modified, entry.attributes);
        if (!lastEntryPending) {
          SetPathAttributes(destName, destW, entry.attributes);
          SetFolderTimes(destName, destW, &entry.modified, nullptr, nullptr);
        }
      }
      return true;
    }

    // C25: the output file.
    if (extract && !testOnly) {
      bool declined = false;
      bool created = DestinationIsSafe(options) &&
                     CreateOutputFile(options, &output, destName, destNameW, entry.dosTime, entry.unpackedSize64, &declined);
      if (!created) {
        extract = false;
        if (!declined) {
          ReportCreateFailure(nullptr, destName);
          RaiseExitCode(ExitCode::CreateFailed);
          if (!IsValidFileName(destName)) {
            ShowError(nullptr, LoadMessage(MsgBadCharsReplaced));
            ReplaceBadChars(destName, true);
            destNameW[0] = 0;
            MakeFolderPath(destName, nullptr, true);
            if (DestinationIsSafe(options) &&
                CreateOutputFile(options, &output, destName, nullptr, entry.dosTime, entry.unpackedSize64, &declined))
              extract = true;
            else
              ReportCreateFailure(nullptr, destName);
          }
        }
      }
    } else if (extract && testOnly) {
      extractedCount++;
    }
    // C26.
    if (!extract && archive.solid) {
      solidOnly = true;
      testOnly = true;
      extract = true;
    }
    if (!extract) return EndOfEntry(archive, matched, extract);

    // C27.
    if (!solidOnly && !testOnly) {
      if (output.IsPipeOrDevice()) {
        ShowError(nullptr, LoadMessage(MsgOutputIsDevice), destName);
        FailOnWrite(nullptr, destName);
      }
      extractedCount++;
    }

    // C28-C31.
    DecodeEntry(archive, output, testOnly, solidOnly);

    // C32: the check.
    bool broken = false;
    // An entry whose next volume could not be used is incomplete, whatever the check value of
    // the part read last says (a stored part's own CRC matches the bytes of that part alone).
    if (!solidOnly && (dataIo.volumeUnavailable || dataIo.unpackedCrc != ~entry.dataCrc)) {
      ShowError(nullptr, LoadMessage((entry.flags & EntryEncrypted) ? MsgEncryptedCrcFailed : MsgCrcFailed), name);
      broken = true;
      RaiseExitCode(ExitCode::BadData);
    }

    // C33: a broken output is destroyed while open, which deletes the partial file.
    if (!testOnly && !broken && output.IsOpen()) {
      output.SetTimes(options.setModifiedTime ? &entry.modified : nullptr,
                      options.setCreatedTime ? &entry.created : nullptr,
                      options.setAccessedTime ? &entry.accessed : nullptr);
      output.Close();
      output.SetAttributes(entry.attributes);
      lastEntryWritten = true;
    }
  }
  return EndOfEntry(archive, matched, extract);
}

bool Extractor::EndOfEntry(ArchiveReader& archive, bool matched, bool extracted) {
  if (matched) matchedCount++;
  if (dataIo.volumeUnavailable || !archive.IsOpen()) return false;
  if (!extracted) archive.SkipToNextBlock();
  return true;
}

void Extractor::DecodeEntry(ArchiveReader& archive, DiskFile& output, bool testOnly, bool solidOnly) {
  EntryHead& entry = archive.entryHead;
  dataIo.packedRead = 0;
  dataIo.unpackedCrc = 0xFFFFFFFFu;
  dataIo.packedDataCrc = 0xFFFFFFFFu;
  // Encrypted entries are decrypted under the key of the password and the entry's salt.
  const bool encrypted = (entry.flags & EntryEncrypted) != 0;
  dataIo.SetDecryption(encrypted ? entry.version : 0, password, (entry.flags & HasSalt) ? entry.salt : nullptr,
                       false, entry.version >= UnpackVersion36);
  dataIo.packedLeft = entry.packedSize64;
  dataIo.bindFiles(&archive, &output);
  dataIo.testMode = testOnly;
  dataIo.skipCrc = solidOnly;
  dataIo.toMemory = false;

  // Give the output its final length in advance only when the archive backs it: the entry's
  // packed data lies inside this archive file and no stream expands more than 2048 times. A
  // header that claims more reserves nothing, however small the size, so a few
  // bytes of archive cannot take the disk.
  const bool dataInArchive = archive.followingBlockPos > archive.blockPos &&
                             archive.followingBlockPos <= archive.GetLength();
  if (!testOnly && !archive.headerDamaged && dataInArchive &&
      entry.unpackedSize64 / 2048 < entry.packedSize64)
    output.ReserveLength(entry.unpackedSize64);
  output.deletable = true;

  if ((entry.flags & ContinuedFromPrevious) == 0) {
    if (entry.method == MethodStore) {
      dataIo.copyStored(entry.unpackedSize64);
    } else {
      unpacker.destSize = entry.unpackedSize64;
      unpacker.unpack(entry.version, (entry.flags & EntrySolid) != 0);
    }
  }
  if (archive.IsOpen()) archive.SkipToNextBlock();
}

}  // namespace qiz
