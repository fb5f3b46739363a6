#include "archive/archive_reader.h"

#include <cstring>

#include "archive/entry_names.h"
#include "archive/packed_data_io.h"
#include "crypto/crc32.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/memory_wipe.h"
#include "platform/message_text.h"
#include "platform/run_context.h"
#include "platform/user_interface.h"

namespace qiz {

namespace {

constexpr uint32_t SearchBufferSize = MarkerSearchWindow;

// The marker is tested in two pieces and never kept as one constant: a self-extractor carries
// this reader, and a whole marker in its own image would be found before the archive behind it.
const char MarkerHead[] = "Qiz!";  // its zero terminator breaks the sequence in the image
const uint8_t MarkerTail[3] = {0x1A, 0x07, 0x00};
bool IsMarker(const uint8_t* bytes) {
  return memcmp(bytes, MarkerHead, 4) == 0 && memcmp(bytes + 4, MarkerTail, sizeof MarkerTail) == 0;
}

void ShowCorruptUnknown(RunContext& run) { ShowError(run, nullptr, LoadMessage(MsgFileHeaderCorrupt), "???"); }

}  // namespace

ArchiveReader::ArchiveReader(RunContext& run, char* password)
    : DiskFile(run), run(run), password_(password != nullptr ? password : ownPassword_) {
  // Without its header buffer the reader recognises nothing: the run stops with OutOfMemory.
  buffer_ = static_cast<HeaderBuffer*>(AllocMemory(sizeof(HeaderBuffer)));
  if (buffer_ == nullptr) ReportOutOfMemory(run);
  archiveHead.blockKind = MainBlock;
  archiveHead.headerSize = MainHeadSize;
}

ArchiveReader::~ArchiveReader() {
  entryHead.serviceData.Reset();
  serviceHead.serviceData.Reset();
  FreeMemory(buffer_);
  WipeMemory(ownPassword_, sizeof ownPassword_);
  Close();
}

char* ArchiveReader::settingsPassword() { return password_; }

bool ArchiveReader::OpenAndRecognize(const char* name, const WideChar* nameW) {
  if (!OpenOrReport(name, nameW)) return false;
  if (!Recognize(false)) {
    ShowError(run, nullptr, LoadMessage(MsgBadArchive));
    Close();
    return false;
  }
  return true;
}

bool ArchiveReader::RecognizeOrStop(bool allowBroken) {
  if (Recognize(allowBroken)) return true;
  ShowError(run, nullptr, LoadMessage(MsgBadArchive));
  StopRun(run, ExitCode::Fatal);
  return false;
}

bool ArchiveReader::Recognize(bool allowBroken) {
  headersEncrypted = false;
  if (buffer_ == nullptr || RunStopped(run)) return false;
  if (Read(marker, sizeof marker) < int32_t(sizeof marker)) return false;
  archiveOffset = 0;
  if (!IsMarker(marker)) {
    // The archive sits behind a module image: search the following bytes for the marker. Its
    // seven bytes must lie within what was read; the last 16 bytes of the buffer stay unused.
    uint8_t* search = static_cast<uint8_t*>(AllocMemory(SearchBufferSize));
    if (search == nullptr) return ReportOutOfMemory(run), false;
    int64_t curPos = Tell();
    int32_t n = Read(search, SearchBufferSize - 16);
    for (int32_t i = 0; i + int32_t(sizeof marker) <= n; i++) {
      if (search[i] == 'Q' && IsMarker(search + i)) {
        archiveOffset = uint32_t(curPos + i);
        Seek(archiveOffset, SeekFromStart);
        Read(marker, sizeof marker);
        break;
      }
    }
    FreeMemory(search);
    if (archiveOffset == 0) return false;
  }

  if (ReadBlockHeader() == 0) followingBlockPos = int64_t(archiveOffset) + sizeof marker;
  SkipToNextBlock();
  if (computedHeaderCrc != archiveHead.storedCrc) {
    ShowError(run, nullptr, LoadMessage(MsgArchiveHeaderCorrupt));
    if (!allowBroken) return false;
  }
  solid = (archiveHead.flags & MainSolid) != 0;
  hasComment = (archiveHead.flags & MainHasComment) != 0;
  headersEncrypted = (archiveHead.flags & MainEncryptedHeaders) != 0;
  if (archiveHead.cryptVersion > UnpackVersion36) {
    RaiseExitCode(run, ExitCode::Warning);
    return false;
  }

  // Look ahead for a comment kept in a service block.
  {
    SavedPosition keep(this);
    int64_t savedBlockPos = blockPos, savedFollowing = followingBlockPos;
    while (ReadBlockHeader() != 0) {
      if (lastBlockKind != ServiceBlock) break;
      if (strcmp(serviceHead.entryName, "CMT") == 0) hasComment = true;
      SkipToNextBlock();
    }
    blockPos = savedBlockPos;
    followingBlockPos = savedFollowing;
  }
  return true;
}

void ArchiveReader::SkipToNextBlock() {
  // A damaged size can put the next block far beyond the end of the file, where some file
  // systems refuse to seek. Stopping at the end gives the same result on every system: the next
  // header read finds nothing and reports the unexpected end. A header rejected because its
  // size wraps leaves the next block before it (even before the file's start): going back there
  // would read another place as headers, and a negative position is a fatal seek error, so that
  // too ends at the end of the file.
  int64_t length = GetLength();
  const bool damaged = followingBlockPos > length || followingBlockPos < blockPos;
  Seek(damaged ? length : followingBlockPos, SeekFromStart);
}

uint32_t ArchiveReader::ReadBlockHeader() {
  // An encrypted header that failed its check closed the archive (also during the look-ahead
  // of Recognize): no further header can be read, and the closed file has no position to ask for.
  if (!IsOpen() || buffer_ == nullptr) return 0;
  HeaderBuffer& buffer = *buffer_;
  blockPos = Tell();
  const bool decrypt = headersEncrypted && blockPos >= int64_t(archiveOffset) + 20;
  buffer.start(this, nullptr);
  if (decrypt) {
    if (Read(headerSalt, sizeof headerSalt) < int32_t(sizeof headerSalt)) return 0;
    char* password = settingsPassword();
    if (password[0] == 0 && !AskPassword(run, PasswordForHeaders, narrowName, password)) {
      Close();
      // Cancel ends the run as the user's choice; without anyone to ask it is a failure.
      StopRun(run, run.unattended ? ExitCode::Fatal : ExitCode::Cancelled);
      return 0;
    }
    // A password that has no key leaves the cipher keyed with zeros, so the check value below
    // fails as with any wrong password.
    headerDecryptor.SetPasswordKey(password, headerSalt, false, false, archiveHead.cryptVersion >= UnpackVersion36);
    buffer.start(this, &headerDecryptor);
  }

  buffer.ReadMore(BlockHeadSize);
  if (buffer.dataSize == 0) {
    int64_t length = GetLength();
    if (blockPos > length || followingBlockPos > length) {
      ShowError(run, nullptr, LoadMessage(MsgUnexpectedEnd));
      RaiseExitCode(run, ExitCode::Warning);
    }
    return 0;
  }

  blockHead.storedCrc = buffer.Get16();
  blockHead.blockKind = buffer.Get8();
  blockHead.flags = buffer.Get16();
  blockHead.headerSize = buffer.Get16();
  if (blockHead.headerSize < BlockHeadSize) {
    ShowCorruptUnknown(run);
    headerDamaged = true;
    RaiseExitCode(run, ExitCode::BadData);
    return 0;
  }

  if (blockHead.blockKind == CommentBlock ||
      (blockHead.blockKind == MainBlock && (blockHead.flags & MainHasComment)))
    buffer.ReadMore(MainHeadSize - BlockHeadSize);
  else
    buffer.ReadMore(blockHead.headerSize - BlockHeadSize);

  followingBlockPos = blockPos + blockHead.headerSize;

  switch (blockHead.blockKind) {
    case MainBlock:
      static_cast<BlockHead&>(archiveHead) = blockHead;
      archiveHead.reserved1 = buffer.Get16();
      archiveHead.reserved2 = buffer.Get32();
      // With an embedded comment only 13 bytes were read: the version byte then reads as 0.
      if (archiveHead.flags & MainHasEncryptVersion) archiveHead.cryptVersion = buffer.Get8();
      break;
    case FileBlock:
      ReadEntryHeader(entryHead, false);
      break;
    case ServiceBlock:
      ReadEntryHeader(serviceHead, true);
      break;
    case EndBlock:
      static_cast<BlockHead&>(endHead) = blockHead;
      if (endHead.flags & EndHasDataCrc) endHead.archiveDataCrc = buffer.Get32();
      if (endHead.flags & EndHasVolumeNumber) endHead.volumeNumber = buffer.Get16();
      break;
    default:
      if (blockHead.flags & HasDataSize) followingBlockPos += int64_t(buffer.Get32());
      break;
  }

  computedHeaderCrc = uint16_t(~buffer.HeaderCheckCrc(false) & 0xFFFF);
  lastBlockKind = blockHead.blockKind;

  if (decrypt) {
    followingBlockPos += int64_t(buffer.bytesRead - buffer.dataSize) + 8;
    if (blockHead.storedCrc == computedHeaderCrc) {
      ConfirmPassword(run);
    } else if (!(blockHead.blockKind == EndBlock && (endHead.flags & EndReservedSpace) && EncryptedEndExcused())) {
      // The first header decrypted is the password's check: a typed password that fails it is
      // asked for again and the same header read with the new one. The recursion is bounded by
      // MaxPasswordTries.
      char* password = settingsPassword();
      const PasswordAgain again = AskPasswordAgain(run, PasswordForHeaders, narrowName, password);
      if (again == PasswordAgain::Typed && Seek(blockPos, SeekFromStart)) return ReadBlockHeader();
      if (again == PasswordAgain::Cancelled) {
        Close();
        StopRun(run, ExitCode::Cancelled);
        return 0;
      }
      ShowError(run, nullptr, LoadMessage(MsgEncryptedCrcFailed), narrowName);
      if (!PasswordConfirmed(run)) RecordFailureCause(run, FailureWrongPassword);
      Close();
      headerDamaged = true;
      RaiseExitCode(run, ExitCode::BadData);
      return 0;
    }
  }

  if (followingBlockPos <= blockPos) {
    ShowCorruptUnknown(run);
    headerDamaged = true;
    RaiseExitCode(run, ExitCode::BadData);
    return 0;
  }
  // A failed read, seek or allocation on the way stopped the run: no header to hand on.
  if (RunStopped(run)) return 0;
  return uint32_t(buffer.dataSize);
}

bool ArchiveReader::EncryptedEndExcused() {
  SavedPosition keep(this);
  Seek(-7, SeekFromCurrent);
  for (int i = 0; i < 7; i++)
    if (ReadByte() != 0) return false;
  return true;
}

void ArchiveReader::ReadEntryHeader(EntryHead& r, bool service) {
  HeaderBuffer& buffer = *buffer_;
  static_cast<BlockHead&>(r) = blockHead;
  r.packSize = buffer.Get32();
  r.unpackSize = buffer.Get32();
  r.hostOs = buffer.Get8();
  r.dataCrc = buffer.Get32();
  r.dosTime = buffer.Get32();
  r.version = buffer.Get8();
  r.method = buffer.Get8();
  r.nameSize = buffer.Get16();
  r.attributes = buffer.Get32();
  if (r.flags & LargeSizes) {
    r.packSizeHigh = buffer.Get32();
    r.unpackSizeHigh = buffer.Get32();
  } else {
    r.packSizeHigh = 0;
    r.unpackSizeHigh = 0;
    if (r.unpackSize == 0xFFFFFFFFu) {  // size not known in advance
      r.unpackSize = 0;
      r.unpackSizeHigh = 0x7FFFFFFF;
    }
  }
  r.packedSize64 = int64_t(uint64_t(r.packSizeHigh) << 32 | r.packSize);
  r.unpackedSize64 = int64_t(uint64_t(r.unpackSizeHigh) << 32 | r.unpackSize);

  // The name: at most 4095 bytes are taken; the narrow name keeps the first 1023.
  uint8_t scratch[4096];
  size_t nameBytes = r.nameSize < 4095 ? r.nameSize : 4095;
  buffer.GetBytes(scratch, nameBytes);
  scratch[nameBytes] = 0;
  BoundedCopy(r.entryName, reinterpret_cast<const char*>(scratch), MaxPathSize - 1);
  r.entryName[MaxPathSize - 1] = 0;
  r.entryWideName[0] = 0;

  if (service) {
    int64_t dataSize = int64_t(r.headerSize) - r.nameSize - EntryHeadFixedSize - ((r.flags & HasSalt) ? 8 : 0);
    r.serviceData.Reset();
    if (dataSize > 0) {
      if (!r.serviceData.Add(uint32_t(dataSize))) {
        ReportOutOfMemory(run);  // the run stops
        return;
      }
      buffer.GetBytes(r.serviceData.data(), size_t(dataSize));
    }
  } else {
    DecodeEntryName(r, scratch, nameBytes);
    // Adapting entries from other systems.
    if (r.version < 20 && (r.attributes & 0x10)) r.flags |= DictionaryMask;
    if (r.hostOs >= 6) r.attributes = r.IsDirectory() ? 0x10 : 0x20;
    for (char* p = r.entryName; *p; p = NextChar(p))
      if (*p == '/') *p = '\\';
    for (WideChar* p = r.entryWideName; *p; p++)
      if (*p == u'/') *p = u'\\';
  }

  if (r.flags & HasSalt) buffer.GetBytes(r.salt, sizeof r.salt);
  r.modified = TimeStamp();
  FromDosTime(r.modified, r.dosTime);
  r.created = r.accessed = r.archived = TimeStamp();
  if (r.flags & ExtendedTimes) ReadExtendedTimes(buffer, r);

  // Added without overflow: a damaged size that wraps is caught as a position that does not
  // advance.
  followingBlockPos = int64_t(uint64_t(followingBlockPos) + uint64_t(r.packedSize64));

  uint16_t check = uint16_t(~buffer.HeaderCheckCrc((r.flags & EntryComment) != 0) & 0xFFFF);
  if (check != r.storedCrc) {
    if (service) AppendText(r.entryName, MaxPathSize, "- ???");
    headerDamaged = true;
    RaiseExitCode(run, ExitCode::Warning);
    ShowError(run, nullptr, LoadMessage(MsgFileHeaderCorrupt), OemToAnsiStatic(r.entryName));
  }
}

void ArchiveReader::DecodeEntryName(EntryHead& r, const uint8_t* scratch, size_t nameBytes) {
  if ((r.flags & UnicodeName) == 0) return;
  size_t length = strlen(reinterpret_cast<const char*>(scratch));
  if (length == r.nameSize) {
    // The whole field is UTF-8; the narrow name is its ANSI form in the OEM code page.
    Utf8ToWide(scratch, r.entryWideName, MaxPathSize);
    char ansi[MaxPathSize];
    if (WideToAnsi(r.entryWideName, ansi, sizeof ansi)) AnsiToOem(ansi, r.entryName, MaxPathSize);
  } else if (length < nameBytes) {
    NameDecoder(scratch + length + 1, nameBytes - length - 1, scratch, length, r.entryWideName, MaxPathSize);
  }
  if (r.entryWideName[0] == 0) r.flags &= uint16_t(~UnicodeName);
}

uint32_t ArchiveReader::FindBlock(uint8_t kind) {
  for (;;) {
    uint32_t size = ReadBlockHeader();
    if (size == 0) return 0;
    if (kind != EndBlock && lastBlockKind == EndBlock) return 0;
    if (++headersRead_ % 128 == 0 && !PollUser(run)) return 0;
    if (lastBlockKind == kind) return size;
    SkipToNextBlock();
  }
}

uint32_t ArchiveReader::FindServiceBlock(const char* name) {
  for (;;) {
    uint32_t size = ReadBlockHeader();
    if (size == 0 || lastBlockKind == EndBlock) return 0;
    if (lastBlockKind == ServiceBlock && strcmp(serviceHead.entryName, name) == 0) return size;
    SkipToNextBlock();
  }
}

}  // namespace qiz
