/*
 * Carries one entry's packed bytes from the archive to the decoder, and the decoded bytes to a
 * file, a memory buffer or nowhere. read takes at most packedLeft bytes per archive read and moves
 * into the next volume when a split part runs out. It then decrypts, reports progress and polls
 * the user. write keeps a running CRC-32 of all output, and copyStored loops the two for stored
 * entries. reset, bindFiles and SetDecryption set up the shared counters and keys before the first
 * read.
 */
#include "archive/packed_data_io.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "crypto/crc32.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/run_context.h"
#include "platform/user_interface.h"

namespace qiz {

namespace {

// Tick of the first PollUser call of the process; the first 100 ms are left undisturbed.
bool pollStarted = false;
uint32_t pollStartTick = 0;

// 64 KiB, a multiple of 16, so read's rounding to whole cipher blocks never passes the buffer's
// end.
constexpr uint32_t CopyBufferSize = 0x10000;

}  // namespace

bool PollUser(RunContext& run) {
  if (RunStopped(run)) return false;
  uint32_t now = TickCount();
  if (!pollStarted) {
    pollStarted = true;
    pollStartTick = now;
    return true;
  }
  // Unsigned subtraction keeps the elapsed time right across a wrap of the tick counter.
  if (now - pollStartTick <= 100) return true;
  if (run.runState != RunState::Running) {
    StopRun(run, ExitCode::Cancelled);
    return false;
  }
  PumpMessage(run);
  return true;
}

void PackedDataIo::reset() {
  toMemory = false;
  toMemorySize = 0;
  toMemoryData = nullptr;
  testMode = false;
  skipCrc = false;
  continuesInNextVolume = false;
  volumeUnavailable = false;
  reportProgress = true;
  packedLeft = 0;
  packedRead = 0;
  archiveSize = 0;
  setSize = 0;
  volumesDone = 0;
  sourceArchive = nullptr;
  destFile = nullptr;
  serviceHead = nullptr;
  // CRCs start at all ones; callers compare them against the complement of the stored value.
  unpackedCrc = 0xFFFFFFFFu;
  packedDataCrc = 0xFFFFFFFFu;
  decryptionMethod = 0;
}

void PackedDataIo::bindFiles(ArchiveReader* archive, DiskFile* file) {
  if (archive) sourceArchive = archive;
  if (file) destFile = file;
}

void PackedDataIo::setMemoryOutput(uint8_t* data, uint32_t size) {
  toMemory = true;
  toMemoryData = data;
  toMemorySize = size;
}

int32_t PackedDataIo::read(uint8_t* buffer, int32_t count) {
  const int32_t requested = count;
  int32_t total = 0;
  int32_t last = 0;
  uint8_t* p = buffer;
  if (RunStopped(run)) return -1;
  while (count > 0) {
    int32_t n = count;
    // A zero or negative packedLeft gives n = 0, so nothing is read and the call returns 0 as end
    // of input.
    if (int64_t(n) > packedLeft) n = int32_t(packedLeft > 0 ? packedLeft : 0);
    if (sourceArchive == nullptr || !sourceArchive->IsOpen()) return -1;
    last = n > 0 ? sourceArchive->Read(p, uint32_t(n)) : 0;
    if (last < 0) break;
    const EntryHead& governing = serviceHead ? *serviceHead : sourceArchive->entryHead;
    // Only split parts keep this CRC; ContinueInNextVolume compares it with the finished part's
    // dataCrc.
    if (governing.flags & ContinuedInNext) packedDataCrc = UpdateCrc32(packedDataCrc, p, size_t(last));
    packedRead += last;
    total += last;
    p += last;
    count -= last;
    packedLeft -= last;
    if (packedLeft == 0 && continuesInNextVolume) {
      // On success packedLeft and packedDataCrc are reset for the new part, and the loop fills the
      // rest of count from it.
      if (!ContinueInNextVolume(*sourceArchive, this)) {
        volumeUnavailable = true;
        return -1;
      }
      continue;
    }
    // Without a volume switch there is one archive read per call, and a short read is returned as
    // it is.
    break;
  }
  reportReadProgress();
  int32_t result = last < 0 ? -1 : total;
  if (result > 0 && decryptionMethod != 0) {
    // Whole cipher blocks; callers ask for multiples of 16 so the rounding stays in the buffer.
    size_t blocks = (size_t(result) + 15) & ~size_t(15);
    // With requested 100 and result 100, the 112 bytes are cut back to 96.
    if (blocks > size_t(requested)) blocks = size_t(requested) & ~size_t(15);
    decryptCipher.DecryptBlocks(buffer, blocks);
  }
  // A stopped run turns even a successful read into -1.
  if (!PollUser(run)) return -1;
  return result;
}

void PackedDataIo::SetDecryption(int32_t method, const char* password, const uint8_t* salt, bool encrypt,
                                 bool preserveInput) {
  if (encrypt) {
    encryptCipher.SetPasswordKey(password, salt, true, method < 29, preserveInput);
    return;
  }
  // A null or empty password turns decryption off for this entry.
  decryptionMethod = (password != nullptr && password[0] != 0) ? method : 0;
  if (decryptionMethod != 0 && method < 29) {
    // An older cipher: never let the previous entry's key decrypt this data.
    const uint8_t zeros[16] = {};
    decryptCipher.aes.AesInit(AesDecrypt, zeros, zeros);
    return;
  }
  decryptCipher.SetPasswordKey(password, salt, false, method < 29, preserveInput);
}

void PackedDataIo::reportReadProgress() {
  if (!reportProgress || sourceArchive == nullptr) return;
  // Counted over the whole set: the volumes done, then the place in the current one.
  const int64_t done = volumesDone + sourceArchive->blockPos + packedRead;
  int64_t total = volumesDone + archiveSize;
  if (setSize > total) total = setSize;
  UpdateProgress(run, uint64_t(total), uint64_t(done));
}

bool PackedDataIo::write(const uint8_t* bytes, uint32_t count) {
  bool written = true;
  if (toMemory) {
    if (count <= toMemorySize) {
      memcpy(toMemoryData, bytes, count);
      toMemoryData += count;
      toMemorySize -= count;
    }
  } else if (!testMode && destFile != nullptr) {
    written = destFile->Write(bytes, count);
  }
  // The CRC covers every block handed in, also in test mode and when memory output dropped it.
  if (!skipCrc) unpackedCrc = UpdateCrc32(unpackedCrc, bytes, count);
  return PollUser(run) && written;
}

DecodeResult PackedDataIo::copyStored(int64_t size) {
  DecodeResult result;
  uint8_t* buffer = static_cast<uint8_t*>(AllocMemory(CopyBufferSize));
  if (buffer == nullptr) {
    ReportOutOfMemory(run);
    return result;
  }
  for (;;) {
    int32_t r = read(buffer, int32_t(CopyBufferSize));
    if (r < 0) break;
    if (r == 0) {
      result.endedCleanly = true;
      break;
    }
    // Packed bytes beyond the unpacked size are read but not written.
    int32_t keep = int64_t(r) > size ? int32_t(size > 0 ? size : 0) : r;
    if (keep > 0) {
      if (!write(buffer, uint32_t(keep))) break;
      result.written += keep;
    }
    if (size >= 0) size -= r;
  }
  // Each exit from the loop, failure or end, passes here, so the buffer is always freed.
  FreeMemory(buffer);
  return result;
}

}  // namespace qiz
