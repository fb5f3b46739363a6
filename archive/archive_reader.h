// ArchiveReader: an archive file (or a module with an archive behind its image), the marker
// search, the main header, and the block-by-block header reader.
#pragma once
#include <cstdint>

#include "archive/header_reader.h"
#include "crypto/password_cipher.h"
#include "platform/dyn_array.h"
#include "platform/disk_file.h"
#include "platform/file_identity.h"
#include "platform/run_context.h"
#include "platform/text.h"
#include "unpack/filters.h"

namespace qiz {

// One volume of a set as the volume switch remembers it: the file it is, and what its first bytes
// read like, which also tells a copy of it under another name.
struct VolumePart {
  FileIdentity identity;
  int64_t length = 0;
  uint32_t startCrc = 0;  // CRC32 of its first VolumeStartBytes bytes
};

class ArchiveReader : public DiskFile {
 public:
  // `password` is the caller's MaxPasswordSize buffer (the extraction's password, which a header
  // prompt may fill); without one the reader uses its own, empty one. Errors, prompts and the
  // progress of the reading go to `run`, and so do the file's own failures.
  explicit ArchiveReader(RunContext& run, char* password = nullptr);
  ~ArchiveReader() override;

  // Opens the file and checks it is an archive; reports "Cannot open %s" or "The archive is
  // either in unknown format or damaged" on failure.
  bool OpenAndRecognize(const char* name, const WideChar* nameW);
  // Finds the marker (at the start, or behind a module image within the search window) and
  // reads the main header. The file must be open and positioned at its start.
  bool Recognize(bool allowBroken);
  // Recognize; on failure reports and stops the run with Fatal (following volumes).
  bool RecognizeOrStop(bool allowBroken);
  // Moves to the block after the one last read.
  void SkipToNextBlock();

  // Reads the block header at the current position. Returns the header bytes read, or 0 at the
  // end of the archive or when the header is unusable.
  uint32_t ReadBlockHeader();
  // Reads headers until one of `kind` (0 at the end block unless `kind` is EndBlock).
  uint32_t FindBlock(uint8_t kind);
  // Reads headers until a service block named exactly `name` (0 at the end block).
  uint32_t FindServiceBlock(const char* name);

  // The password the header decryption and encrypted service data use (128 bytes).
  char* settingsPassword();

  RunContext& run;  // the run this archive is read for (not owned)

  uint8_t marker[7] = {};
  uint32_t archiveOffset = 0;
  int64_t blockPos = 0;
  int64_t followingBlockPos = 0;
  uint8_t lastBlockKind = 0;
  uint16_t computedHeaderCrc = 0;
  BlockHead blockHead;
  ArchiveHead archiveHead;
  EntryHead entryHead;
  ServiceHead serviceHead;
  EndHead endHead;
  bool solid = false;
  bool hasComment = false;
  bool headersEncrypted = false;
  bool headerDamaged = false;
  // What is left of the filter work reserve that the service blocks of this archive share: each
  // block has its own decoder, and a reserve apiece would let many small blocks cost any time.
  int64_t serviceFilterWorkLeft = FilterWorkReserve;
  // The volume files of the current set opened so far (kept by the volume switch, volumes.cpp).
  DynArray<VolumePart> volumeParts;
  // The folder of the set's first volume (separator included): a following volume not found
  // beside the one before is looked for there too.
  char volumeSetFolder[MaxPathSize] = "";
  uint8_t headerSalt[8] = {};
  // Decrypts encrypted headers; keyed for each header from the password and its headerSalt.
  PasswordCipher headerDecryptor;

 private:
  void ReadEntryHeader(EntryHead& entry, bool service);
  void DecodeEntryName(EntryHead& entry, const uint8_t* scratch, size_t scratchLength);
  bool EncryptedEndExcused();

  char* password_;
  char ownPassword_[MaxPasswordSize] = {};
  HeaderBuffer* buffer_ = nullptr;  // on the heap: it holds a whole 64 KB header
  uint32_t headersRead_ = 0;
};

}  // namespace qiz
