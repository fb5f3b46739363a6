#include "archive/service_data_reader.h"

#include <memory>
#include <new>

#include "archive/archive_reader.h"
#include "archive/packed_data_io.h"
#include "platform/error_state.h"
#include "platform/message_text.h"
#include "unpack/unpacker.h"

namespace qiz {

bool ReadServiceData(ArchiveReader& archive, DynArray<uint8_t>* data, DiskFile* file) {
  ServiceHead& head = archive.serviceHead;
  if (archive.computedHeaderCrc != head.storedCrc) {
    ShowError(archive.run, nullptr, LoadMessage(MsgServiceHeaderCorrupt));
    RaiseExitCode(archive.run, ExitCode::BadData);
    return false;
  }
  if (head.method < MethodStore || head.method > MethodBest || head.version > UnpackVersion36) {
    ShowError(archive.run, nullptr, LoadMessage(MsgServiceUnknownMethod));
    return false;
  }
  const bool continues = (head.flags & ContinuedInNext) != 0;
  if (head.packSize == 0 && !continues) return true;

  const bool encrypted = (head.flags & EntryEncrypted) != 0;
  const char* password = archive.settingsPassword();
  // Encrypted service data is read only with the password typed for encrypted headers.
  if (encrypted && password[0] == 0) return false;

  if (data != nullptr && file == nullptr && head.unpackedSize64 > int64_t(MaxServiceDataInMemory)) {
    ShowError(archive.run, nullptr, LoadMessage(MsgServiceDataCorrupt), head.entryName);
    RaiseExitCode(archive.run, ExitCode::BadData);
    return false;
  }

  PackedDataIo io(archive.run);
  std::unique_ptr<Unpacker> unpacker(new (std::nothrow) Unpacker(io));
  if (!unpacker || !unpacker->init()) {
    ReportOutOfMemory(archive.run);
    return false;
  }

  uint32_t start = 0;
  if (file == nullptr && data != nullptr) {
    start = data->count;
    if (!data->Add(head.unpackSize)) return ReportOutOfMemory(archive.run), false;
    io.setMemoryOutput(data->data() + start, head.unpackSize);
  } else if (file == nullptr) {
    io.testMode = true;  // nowhere to put the data: only check it
  }

  io.SetDecryption(encrypted ? head.version : 0, password, (head.flags & HasSalt) ? head.salt : nullptr,
                   false, head.version >= UnpackVersion36);

  io.packedLeft = head.packSize;
  io.reportProgress = false;
  io.bindFiles(&archive, file);
  io.continuesInNextVolume = continues;
  io.serviceHead = &head;
  unpacker->destSize = head.unpackSize;
  unpacker->workReserve = archive.serviceFilterWorkLeft;
  DecodeResult decoded;
  if (head.method == MethodStore) {
    decoded = io.copyStored(head.unpackSize);
  } else {
    decoded = unpacker->unpack(head.version, false);
    if (decoded.outOfMemory) ReportOutOfMemory(archive.run);
    // The credit of the bytes written pays back what was spent beyond it; the rest is gone.
    const FilterWork& work = unpacker->filterWork();
    const int64_t used = work.spent - FilterWorkPerOutputByte * int64_t(work.outputBytes);
    if (used > 0) archive.serviceFilterWorkLeft -= used;
    if (archive.serviceFilterWorkLeft < 0) archive.serviceFilterWorkLeft = 0;
  }

  if (RunStopped(archive.run)) return false;
  // The check value covers what was written: the block must also have produced all it claims
  // (missing data that ends early is caught here) and stayed within the decoder's limits.
  if (io.unpackedCrc != ~head.dataCrc || decoded.written != int64_t(head.unpackSize) || decoded.stoppedAtLimit) {
    ShowError(archive.run, nullptr, LoadMessage(MsgServiceDataCorrupt), head.entryName);
    RaiseExitCode(archive.run, ExitCode::BadData);
    if (data != nullptr) data->Reset();
    return false;
  }
  return true;
}

}  // namespace qiz
