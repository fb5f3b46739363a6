// PackedDataIo: the channel between the archive and the decompressor for one entry at a time.
// Input: the entry's packed bytes from the archive file, never past its packed size, across
// volumes, decrypted. Output: the destination file, a memory buffer or nowhere (test mode), with
// the running CRC-32 of everything that passed. Stored entries are copied by copyStored.
#pragma once
#include <cstdint>

#include "crypto/password_cipher.h"
#include "unpack/unpack_io.h"

namespace qiz {

class ArchiveReader;
struct RunContext;
class DiskFile;
struct EntryHead;

// Keeps the user interface alive during long work: after the first 100 ms of the process, stops
// `run` with Cancelled once its runState is no longer Running, and otherwise pumps one message.
// False once the run is stopped (by this cancel or an earlier fatal case): the caller unwinds.
bool PollUser(RunContext& run);


class PackedDataIo final : public UnpackIo {
 public:
  // The channel of one run: its stop, cancel, progress and out-of-memory go to `run`.
  explicit PackedDataIo(RunContext& run) : run(run) { reset(); }

  // Back to the state of a new channel: no files, no memory output, CRCs 0xFFFFFFFF.
  void reset();
  // Sets the archive and/or the output file; a null argument leaves that side as it was.
  void bindFiles(ArchiveReader* archive, DiskFile* file);
  // Output goes to `data` (size bytes of room); blocks that do not fit are dropped whole.
  void setMemoryOutput(uint8_t* data, uint32_t size);

  int32_t read(uint8_t* buffer, int32_t count) override;
  bool write(const uint8_t* bytes, uint32_t count) override;
  // Copies a stored entry of `size` unpacked bytes from input to output. The copy ends cleanly
  // when the input ended without a failure; the count says whether it held all `size` bytes.
  DecodeResult copyStored(int64_t size);
  // Before an entry: `method` is the entry's unpack version when it is encrypted, else 0. With
  // a password, reads are decrypted from now on under the key of password and salt (8 bytes or
  // null); without one, nothing is decrypted. preserveInput selects the key form (version 36
  // and later). Versions below 29 use ciphers this program does not have: the cipher is then
  // keyed with zeros so that the data fails its CRC check instead of passing under an earlier
  // entry's key. encrypt keys the encrypting cipher instead (unused by the extractor).
  void SetDecryption(int32_t method, const char* password, const uint8_t* salt, bool encrypt, bool preserveInput);

  RunContext& run;  // not owned
  bool toMemory;
  uint32_t toMemorySize;
  uint8_t* toMemoryData;
  int64_t packedLeft;
  bool reportProgress;
  bool testMode;
  bool skipCrc;
  ArchiveReader* sourceArchive;
  DiskFile* destFile;
  EntryHead* serviceHead;
  bool continuesInNextVolume;
  bool volumeUnavailable;
  int64_t archiveSize;
  // The progress of a whole set: the lengths of all its volume files (0 while unknown) and of
  // those read to their end.
  int64_t setSize;
  int64_t volumesDone;
  int64_t packedRead;
  uint32_t unpackedCrc;
  uint32_t packedDataCrc;
  PasswordCipher encryptCipher;  // never keyed by the extractor
  PasswordCipher decryptCipher;  // decrypts what read delivers while decryptionMethod is set
  // 0: packed data is not decrypted; otherwise the entry's unpack version (SetDecryption).
  int32_t decryptionMethod;

 private:
  void reportReadProgress();
};

}  // namespace qiz
