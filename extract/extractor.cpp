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
#include "platform/message_text.h"
#include "platform/path_kind.h"
#include "platform/paths.h"
#include "platform/user_interface.h"
#include "unpack/unpacker.h"

namespace qiz {

ExtractOptions::~ExtractOptions() {
  volatile char* p = password;
  for (size_t i = 0; i < sizeof password; i++) p[i] = 0;
}

Extractor::Extractor(RunContext& run) : run(run) { dataIo.reset(); }

Extractor::~Extractor() {
  volatile char* p = password;
  for (size_t i = 0; i < sizeof password; i++) p[i] = 0;
}

ExitCode RunExtraction(RunContext& run, const char* modulePath, uint32_t* filesWritten) {
  ClearCode(run);
  BuildCrcTable();
  ExtractOptions options;
  options.command = 'X';
  options.removeOnFailure = true;
  if (!options.masks.Append("*", nullptr) || !options.archiveNames.Append(modulePath, nullptr))
    return ReportOutOfMemory(run);
  Extractor extractor(run);
  const ExitCode result = extractor.Run(options);
  if (filesWritten != nullptr) *filesWritten = extractor.writtenFiles;
  return result;
}

ExitCode Extractor::Run(ExtractOptions& options) {
  // The decoder's window is allocated once for the run.
  if (!unpacker.init()) return ReportOutOfMemory(run);
  passwordDeclined = false;
  maxUnknownSize = options.maxUnknownSize;
  pendingFolders.clear();
  recordCreated = options.removeOnFailure && options.command != 'T';
  const int32_t errorsBefore = run.errorCount;
  options.archiveNames.RestartReading();
  while (!RunStopped(run) && options.archiveNames.ReadNextCopy(archiveName, archiveNameW, MaxPathSize))
    WalkArchive(options);
  const bool failed = RunStopped(run) || run.runState != RunState::Running ||
                      run.errorCount != errorsBefore;
  if (recordCreated && failed) {
    // Nothing of a failed installation stays: the folders' settings are not applied either.
    pendingFolders.clear();
    RemoveCreatedOutputs();
    return StopCode(run);
  }
  if (RunStopped(run)) {
    // A run that ends early still gives the folders it completed their settings; those holding
    // the entry cut short are left, its removal would move their times again.
    pendingFolders.applyAll(destName);
    return StopCode(run);
  }
  // The folders' own settings, now that nothing more is written into them.
  pendingFolders.applyAll();
  if (extractedCount == 0) {
    if (!passwordDeclined) ShowError(run, nullptr, LoadMessage(MsgNothingExtracted));
    RaiseExitCode(run, ExitCode::Warning);
  }
  return StopCode(run);
}

void Extractor::RemoveCreatedOutputs() {
  if (created.empty()) return;
  const CreatedOutputs::Removal removal = created.RemoveAll();
  LogMessage(run, LoadMessage(MsgCreatedRemoved), unsigned(removal.files), unsigned(removal.folders));
  if (!removal.everything) LogError(run, "%s", LoadMessage(MsgCreatedNotAllRemoved));
}

void Extractor::NextVolumeForProgress(ArchiveReader& archive, int64_t finishedLength) {
  dataIo.volumesDone += finishedLength;
  dataIo.archiveSize = archive.GetLength();
}

void Extractor::WalkArchive(ExtractOptions& options) {
  ArchiveReader archive(run, options.password);
  if (!archive.OpenOrReport(archiveName, archiveNameW[0] ? archiveNameW : nullptr)) {
    RaiseExitCode(run, ExitCode::OpenFailed);
    return;
  }
  if (!archive.Recognize(true)) {
    if (HasExtension(archiveName, "qiz")) RaiseExitCode(run, ExitCode::Warning);
    return;
  }
  if (!archive.IsOpen()) return;

  dataIo.archiveSize = archive.GetLength();
  dataIo.setSize = SetLengthFrom(archive);
  dataIo.volumesDone = 0;
  setFileCount = SetFileCountFrom(archive);
  fileNumber = 0;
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
  // A fatal case (a failed read or write, out of memory, a cancel) ends the walk at once.
  if (RunStopped(run)) return false;
  // No more headers in this file: an entry that goes on in the next volume continues there.
  if (headerSize <= 0) {
    if (!dataIo.continuesInNextVolume) return false;
    const int64_t finishedLength = archive.GetLength();
    if (!ContinueInNextVolume(archive, nullptr)) {
      RecordFailureCause(run, FailureMissingPart);
      RaiseExitCode(run, ExitCode::Warning);
      return false;
    }
    NextVolumeForProgress(archive, finishedLength);
    authenticitySeen = false;
  }

  switch (archive.lastBlockKind) {
    case FileBlock:
      return ExtractFileEntry(options, archive);
    case OldAuthBlock1:
    case OldAuthBlock2:
      authenticitySeen = true;
      break;
    case ServiceBlock:
      // Service data (security, streams) belongs to the entry written just before it.
      if (strcmp(archive.serviceHead.entryName, "AV") == 0) authenticitySeen = true;
      if (lastEntryWritten)
        ApplyServiceBlock(options, archive, destName, destNameW[0] ? destNameW : nullptr,
                          lastEntryPending ? &pendingFolders : nullptr);
      break;
    case EndBlock: {
      if ((archive.endHead.flags & EndNextVolume) == 0) return false;
      const int64_t finishedLength = archive.GetLength();
      if (!ContinueInNextVolume(archive, nullptr)) {
        RecordFailureCause(run, FailureMissingPart);
        RaiseExitCode(run, ExitCode::Warning);
        return false;
      }
      NextVolumeForProgress(archive, finishedLength);
      authenticitySeen = false;
      archive.Seek(archive.blockPos, SeekFromStart);
      return true;
    }
    default:
      break;
  }
  archive.SkipToNextBlock();
  return true;
}

// A link or device in a folder position would carry the write elsewhere. At the name of a file
// itself CreateOutputFile decides: a link there is replaced as a directory entry, and a device
// or pipe refused with its own message.
static bool OutputNameKindIsUnsafe(PathKind kind, bool last, bool forFile) {
  if (last && forFile) return false;
  return kind == PathKind::Link || kind == PathKind::Other;
}

bool Extractor::DestinationIsSafe(const ExtractOptions& options, bool forFile) {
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
      if (OutputNameKindIsUnsafe(kind, i == length, forFile)) return false;
    }
  } else {
    const size_t skip = strlen(options.destFolder);
    const size_t length = strlen(destName);
    char path[MaxPathSize];
    for (size_t i = skip + 1; i <= length; i++) {
      if (i < length && destName[i] != '\\' && destName[i] != '/') continue;
      CopyText(path, i + 1, destName);
      PathKind kind = GetPathKind(path, nullptr);
      if (OutputNameKindIsUnsafe(kind, i == length, forFile)) return false;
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

void Extractor::NameEntry(const ExtractOptions& options, EntryHead& entry, EntryNames& names) {
  OemToAnsi(entry.entryName, names.name, sizeof names.name);
  CopyText(entry.entryName, MaxPathSize, names.name);
  names.nameW[0] = 0;
  names.exact = false;
  // A name with a UTF-16 form is written under that form, so the masks are matched against it
  // too: the header's ANSI name may say something else entirely. Its ANSI form is the one the
  // masks read (characters the code page lacks come out as '?', which only a wildcard matches);
  // it also becomes the written ANSI name when it is a valid one.
  names.useWide = (entry.flags & UnicodeName) != 0;
  char matchName[MaxPathSize];
  CopyText(matchName, sizeof matchName, names.name);
  if (names.useWide) {
    if (!WideToAnsi(entry.entryWideName, matchName, sizeof matchName)) matchName[0] = 0;
    StripUnsafePrefix(entry.entryWideName, names.nameW);
    char converted[MaxPathSize];
    if (WideToAnsi(names.nameW, converted, sizeof converted) && IsValidFileName(converted))
      CopyText(names.name, sizeof names.name, converted);
  }
  names.matched = matchName[0] != 0 && SelectEntry(options, entry, matchName, &names.exact) != 0;
  if (names.matched && !names.exact) everyMatchExact = false;
  StripUnsafePrefix(names.name, names.name);
  // An older version of a file is extracted only when named exactly.
  if ((entry.flags & EntryHasVersion) && !names.exact) names.matched = false;
}

bool Extractor::AskForEntry(const EntryHead& entry, const char* name, bool solidOnly) {
  if (!ShowExtracting(run, name, solidOnly)) return false;
  if ((entry.flags & EntryEncrypted) && password[0] == 0) {
    if (!AskPassword(run, PasswordForEntry, name, password)) {
      // Cancel in the prompt is the user's choice, not an error: the run ends quietly. A
      // password that could not be asked for (unattended) was reported by AskPassword.
      passwordDeclined = true;
      return false;
    }
  }
  return true;
}

void Extractor::BuildDestination(const ExtractOptions& options, const EntryNames& names) {
  CopyText(destName, sizeof destName, options.destFolder);
  AppendText(destName, sizeof destName, names.name);
  destNameW[0] = 0;
  if (names.useWide) {
    if (options.destFolderW[0])
      CopyWide(destNameW, MaxPathSize, options.destFolderW);
    else if (!AnsiToWide(options.destFolder, destNameW, MaxPathSize))
      destNameW[0] = 0;
    AppendWide(destNameW, MaxPathSize, names.nameW);
  }
}

bool Extractor::ExtractFolder(const ExtractOptions& options, const EntryHead& entry) {
  extractedCount++;
  const WideChar* destW = destNameW[0] ? destNameW : nullptr;
  if (!DestinationIsSafe(options)) {
    ShowError(run, nullptr, LoadMessage(MsgCannotCreateFolder), destName);
    RaiseExitCode(run, ExitCode::CreateFailed);
    return true;
  }
  if (recordCreated) created.AddMissingFolders(destName, destW, strlen(options.destFolder), true);
  // The attributes, like the time, are set when the run ends (PendingFolders).
  bool made = false;
  if (MakeFolder(destName, destW, 0) == FolderCreated) {
    made = true;
  } else {
    // A file of that name is replaced (as the user decides) by the folder.
    uint32_t existing = GetPathAttributes(destName, destW);
    if (existing != InvalidAttributes && !IsFolderAttr(existing)) {
      bool declined = false;
      CreateOutputFile(run, options, nullptr, destName, destNameW, entry.dosTime, entry.unpackedSize64, &declined);
      if (RunStopped(run)) return false;
      destW = destNameW[0] ? destNameW : nullptr;
    }
    MakeFolderPath(destName, destW, true);
    if (MakeFolder(destName, destW, 0) == FolderCreated) {
      made = true;
    } else if (IsFolderAttr(GetPathAttributes(destName, destW))) {
      made = true;
    } else {
      ShowError(run, nullptr, LoadMessage(MsgCannotCreateFolder), destName);
      RaiseExitCode(run, ExitCode::CreateFailed);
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

bool Extractor::CreateOutput(const ExtractOptions& options, const EntryHead& entry, DiskFile& output) {
  bool declined = false;
  // The folders the output file's creation is about to make.
  if (recordCreated)
    created.AddMissingFolders(destName, destNameW[0] ? destNameW : nullptr, strlen(options.destFolder), false);
  if (DestinationIsSafe(options, true) &&
      CreateOutputFile(run, options, &output, destName, destNameW, entry.dosTime, entry.unpackedSize64, &declined))
    return true;
  if (declined) return false;
  ReportCreateFailure(run, nullptr, destName);
  RaiseExitCode(run, ExitCode::CreateFailed);
  if (IsValidFileName(destName)) return false;
  // A name the system refuses for its characters gets a second chance with them replaced.
  ShowError(run, nullptr, LoadMessage(MsgBadCharsReplaced));
  // Only the entry's part is rewritten: the destination folder is the user's, whatever its name.
  // The missing folders are made by CreateOutputFile, after the check.
  ReplaceBadChars(destName + strlen(options.destFolder), true);
  destNameW[0] = 0;
  if (DestinationIsSafe(options, true) &&
      CreateOutputFile(run, options, &output, destName, nullptr, entry.dosTime, entry.unpackedSize64, &declined))
    return true;
  ReportCreateFailure(run, nullptr, destName);
  return false;
}

bool Extractor::MatchesDeclared(const EntryHead& entry, const DecodeResult& decoded) const {
  // The CRC covers what was written; an entry of known size must also have produced exactly
  // that many bytes (damaged or missing data that still ends early is caught here).
  const bool sizeOk = !entry.SizeKnown() || decoded.written == entry.unpackedSize64;
  // An entry whose next volume could not be used is incomplete, whatever the check value of
  // the part read last says (a stored part's own CRC matches the bytes of that part alone).
  return sizeOk && !decoded.stoppedAtLimit && !dataIo.volumeUnavailable && dataIo.unpackedCrc == ~entry.dataCrc;
}

bool Extractor::DecodedAsDeclared(const EntryHead& entry, const char* name, const DecodeResult& decoded) {
  if (PassedUnknownSizeLimit(run, entry, maxUnknownSize, decoded.written, name)) return false;
  if (MatchesDeclared(entry, decoded)) return true;
  if (dataIo.volumeUnavailable) {
    RecordFailureCause(run, FailureMissingPart);
  } else if ((entry.flags & EntryEncrypted) && !PasswordConfirmed(run)) {
    // Once an entry or header has accepted the password, a failed check is damage.
    RecordFailureCause(run, FailureWrongPassword);
  }
  ShowError(run, nullptr, LoadMessage((entry.flags & EntryEncrypted) ? MsgEncryptedCrcFailed : MsgCrcFailed), name);
  RaiseExitCode(run, ExitCode::BadData);
  return false;
}

void Extractor::KeepOutput(const ExtractOptions& options, const EntryHead& entry, DiskFile& output) {
  output.SetTimes(options.setModifiedTime ? &entry.modified : nullptr,
                  options.setCreatedTime ? &entry.created : nullptr,
                  options.setAccessedTime ? &entry.accessed : nullptr);
  // The checked file takes the final name; its attributes and service data go there. Only a name
  // where nothing stood is recorded as this run's: a replaced file is never removed.
  const bool isNew = recordCreated && !PathExists(destName, destNameW[0] ? destNameW : nullptr);
  if (!CommitOutputFile(output, destName, destNameW[0] ? destNameW : nullptr)) {
    if (RunStopped(run)) return;  // the close failure stopped the run
    ReportCreateFailure(run, nullptr, destName);
    RaiseExitCode(run, ExitCode::CreateFailed);
    return;
  }
  if (isNew) created.AddFile(destName, destNameW[0] ? destNameW : nullptr);
  writtenFiles++;
  output.SetAttributes(entry.attributes);
  lastEntryWritten = true;
}

bool Extractor::ExtractFileEntry(ExtractOptions& options, ArchiveReader& archive) {
  EntryHead& entry = archive.entryHead;
  lastEntryWritten = false;
  lastEntryPending = false;
  // Nothing after an authenticity block is extracted; the walk also ends once every mask has
  // found the one entry it names exactly.
  if (authenticitySeen) return false;
  if (matchedCount >= options.masks.itemCount && everyMatchExact) return false;

  EntryNames names;
  NameEntry(options, entry, names);
  // A label names the disk; whatever data it carries is skipped, as the listing does.
  if (entry.IsVolumeLabel()) {
    archive.SkipToNextBlock();
    return archive.IsOpen() && !RunStopped(run);
  }
  bool matched = names.matched;
  entry.NormalizeAttributes();
  dataIo.continuesInNextVolume = (entry.flags & ContinuedInNext) != 0;
  dataIo.volumeUnavailable = false;
  if (!archive.Seek(archive.followingBlockPos - entry.packedSize64, SeekFromStart)) return false;

  // In a solid archive an entry that is not wanted is still decoded (without output): the
  // entries after it need its data in the window.
  bool solidOnly = false;
  bool testOnly = options.command == 'T';
  bool extract = false;
  if (!matched) {
    if (!archive.solid) return EndOfEntry(archive, matched, extract);
    solidOnly = true;
  }
  if (!AskForEntry(entry, names.name, solidOnly)) return false;
  if (!solidOnly && !entry.IsDirectory() && (entry.flags & ContinuedFromPrevious) == 0)
    ShowCurrentFile(run, ++fileNumber, setFileCount, names.name);
  BuildDestination(options, names);

  // The first part of the entry's data must be in this volume, and its method known.
  extract = !solidOnly && (entry.flags & ContinuedFromPrevious) == 0;
  if (entry.version != UnpackVersion29 && entry.version != UnpackVersion36 && entry.method != MethodStore) {
    ShowError(run, nullptr, LoadMessage(MsgUnknownMethod), names.name);
    extract = false;
    RaiseExitCode(run, ExitCode::Warning);
  }
  if (entry.IsDirectory()) {
    // A folder has no data of its own: whatever its entry carries is skipped, as the listing
    // does, and never read as the headers of further entries.
    if (extract && !testOnly && !ExtractFolder(options, entry)) return false;
    archive.SkipToNextBlock();
    return archive.IsOpen() && !RunStopped(run);
  }

  DiskFile output(run);
  if (extract && !testOnly) {
    extract = CreateOutput(options, entry, output);
    if (RunStopped(run)) return false;
  } else if (extract && testOnly) {
    extractedCount++;
  }
  if (!extract && archive.solid) {
    solidOnly = true;
    testOnly = true;
    extract = true;
  }
  if (!extract) return EndOfEntry(archive, matched, extract);

  if (!solidOnly && !testOnly) {
    if (output.IsPipeOrDevice()) {
      ShowError(run, nullptr, LoadMessage(MsgOutputIsDevice), destName);
      StopOnWrite(run, nullptr, destName);
      return false;
    }
    extractedCount++;
  }

  const int64_t dataStart = archive.Tell();
  DecodeResult decoded = DecodeEntry(archive, output, testOnly, solidOnly);
  // A stopped run leaves the output open: the end of the run deletes it.
  if (RunStopped(run)) return false;
  bool wrongPassword = false;
  if (!solidOnly && (entry.flags & EntryEncrypted) && !PasswordConfirmed(run)) {
    // The first encrypted entry is the password's check (the format keeps no check value of its
    // own for entry data): its CRC. A typed password that fails it is asked for again and the
    // entry decoded once more from its start, while it can be: it must begin a solid stream and
    // lie in this volume. A right password decodes every entry once.
    while (!MatchesDeclared(entry, decoded)) {
      const bool again = (entry.flags & (EntrySolid | ContinuedFromPrevious | ContinuedInNext)) == 0;
      const PasswordAgain answer = again ? AskPasswordAgain(run, PasswordForEntry, names.name, password)
                                         : PasswordAgain::NotAsked;
      if (answer == PasswordAgain::Cancelled) return false;
      if (answer != PasswordAgain::Typed) {
        // Nobody can type another one (tries used up, an unattended run): the entries after
        // it would fail the same way, so the walk ends with this entry's report.
        wrongPassword = answer == PasswordAgain::TriesUsedUp || run.unattended;
        break;
      }
      if (!archive.Seek(dataStart, SeekFromStart)) return false;
      if (output.IsOpen() && !(output.Seek(0, SeekFromStart) && output.Truncate())) return false;
      decoded = DecodeEntry(archive, output, testOnly, solidOnly);
      if (RunStopped(run)) return false;
    }
    if (MatchesDeclared(entry, decoded)) ConfirmPassword(run);
  }
  // A broken output is destroyed while open, which deletes the partial file.
  const bool broken = !solidOnly && !DecodedAsDeclared(entry, names.name, decoded);
  if (!solidOnly) decodedBytes += uint64_t(decoded.written);
  if (!testOnly && !broken && output.IsOpen()) KeepOutput(options, entry, output);
  if (wrongPassword) return false;
  return EndOfEntry(archive, matched, extract);
}

bool Extractor::EndOfEntry(ArchiveReader& archive, bool matched, bool extracted) {
  if (matched) matchedCount++;
  if (dataIo.volumeUnavailable || !archive.IsOpen()) return false;
  if (!extracted) archive.SkipToNextBlock();
  return true;
}

DecodeResult Extractor::DecodeEntry(ArchiveReader& archive, DiskFile& output, bool testOnly, bool solidOnly) {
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
  const bool reserved = !testOnly && !archive.headerDamaged && dataInArchive &&
                        entry.unpackedSize64 / 2048 < entry.packedSize64;
  if (reserved) output.ReserveLength(entry.unpackedSize64);
  output.deletable = true;

  DecodeResult decoded;
  if ((entry.flags & ContinuedFromPrevious) == 0) {
    if (entry.method == MethodStore) {
      decoded = dataIo.copyStored(entry.unpackedSize64);
    } else {
      unpacker.destSize = DecodeBound(entry, maxUnknownSize);
      decoded = unpacker.unpack(entry.version, (entry.flags & EntrySolid) != 0);
      if (decoded.outOfMemory) ReportOutOfMemory(run);
    }
  }
  // The reserved length must not outlive the decoding: the file ends where the data did.
  if (reserved && output.IsOpen() && !RunStopped(run)) output.Truncate();
  if (archive.IsOpen() && !RunStopped(run)) archive.SkipToNextBlock();
  return decoded;
}

}  // namespace qiz
