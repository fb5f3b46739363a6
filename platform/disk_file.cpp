/*
 * Wraps an OS file handle with a cached position and length, error reporting through a run, and a
 * process-wide table of open files. Open, Create and CreateNew enter the object into openFiles,
 * and Close takes it out again. CloseAll walks the table on the fatal path, deleting created
 * files. Reads, writes and seeks keep knownPosition current so Tell can answer without a system
 * call, and any failure resets it to -1. SavedPosition compares closeCounter to avoid restoring a
 * position on a file that was closed meanwhile.
 */
#include "platform/disk_file.h"

#include <cstdint>
#include <cstring>

#include "platform/error_state.h"
#include "platform/interrupts.h"
#include "platform/os_file.h"
#include "platform/paths.h"

namespace qiz {

// Non-owning pointers; null marks a free slot.
DiskFile* openFiles[OpenFileSlots];

namespace {

// Nonzero while CloseAll runs; Close then keeps a file whose close failed in its slot.
int32_t closingAllDepth = 0;

// Takes the first free slot; with all slots taken the file simply goes unlisted.
void EnterOpenFile(DiskFile* file) {
  for (DiskFile*& slot : openFiles) {
    if (slot == nullptr) {
      slot = file;
      return;
    }
  }
}

// Clears the first matching slot only; an unlisted file is a no-op.
void LeaveOpenFile(DiskFile* file) {
  for (DiskFile*& slot : openFiles) {
    if (slot == file) {
      slot = nullptr;
      return;
    }
  }
}

}  // namespace

// -1 in knownLength and knownPosition means unknown; names start empty.
DiskFile::DiskFile()
    : handle(InvalidFileHandle), createdHere(false), deletable(true), failuresFatal(true), errorRun(nullptr), closeCounter(0), knownLength(-1), knownPosition(-1), sharedOpen(false) {
  narrowName[0] = 0;
  wideName[0] = 0;
}

DiskFile::DiskFile(RunContext& run) : DiskFile() { errorRun = &run; }

DiskFile::~DiskFile() {
  // Delete returns false without closing when the file is not deletable, so the next line still
  // closes it.
  if (IsOpen() && createdHere) Delete();
  if (IsOpen()) Close();  // not created here, or kept because it is not deletable
  // A file whose close failed during CloseAll may still be listed; never leave a dangling entry.
  LeaveOpenFile(this);
}

// Stores the names of the file just opened or created.
static void StoreNames(DiskFile& file, const char* name, const WideChar* nameW) {
  if (nameW != nullptr) {
    CopyWide(file.wideName, MaxPathSize, nameW);
  } else {
    file.wideName[0] = 0;
  }
  // Without a narrow name, the narrow form is converted from the wide one, and it is left empty
  // when that conversion fails.
  if (name != nullptr) {
    CopyText(file.narrowName, MaxPathSize, name);
  } else if (!WideToAnsi(file.wideName, file.narrowName, MaxPathSize)) {
    file.narrowName[0] = 0;
  }
}

bool DiskFile::Open(const char* name, const WideChar* nameW, bool shared, bool update) {
  FileHandle h = OsOpenFile(name, nameW, shared, update);
  createdHere = false;
  if (h == InvalidFileHandle) return false;
  // The previous file is closed only once the new handle exists, so a failed open keeps it open
  // with its names.
  if (IsOpen()) Close();
  handle = h;
  knownLength = -1;
  knownPosition = 0;
  sharedOpen = shared;
  StoreNames(*this, name, nameW);
  EnterOpenFile(this);
  return true;
}

bool DiskFile::OpenOrReport(const char* name, const WideChar* nameW) {
  if (Open(name, nameW, false, false)) return true;
  // A null narrow name is reported as an empty string.
  if (errorRun != nullptr) ReportOpenFailure(*errorRun, nullptr, name != nullptr ? name : "");
  return false;
}

bool DiskFile::Create(const char* name, const WideChar* nameW) {
  return AdoptCreated(OsCreateFile(name, nameW), name, nameW);
}

bool DiskFile::CreateNew(const char* name, const WideChar* nameW) {
  return AdoptCreated(OsCreateNewFile(name, nameW), name, nameW);
}

bool DiskFile::AdoptCreated(FileHandle h, const char* name, const WideChar* nameW) {
  // Unlike Open, the previous file is closed and the names replaced before h is checked, so a
  // failed create leaves this object closed.
  if (IsOpen()) Close();
  handle = h;
  knownLength = -1;
  knownPosition = h != InvalidFileHandle ? 0 : -1;
  sharedOpen = false;
  createdHere = true;
  StoreNames(*this, name, nameW);
  if (h == InvalidFileHandle) return false;
  EnterOpenFile(this);
  return true;
}

bool DiskFile::CreateOrReport(const char* name, const WideChar* nameW) {
  if (Create(name, nameW)) return true;
  if (errorRun != nullptr) {
    // The exit code is recorded before the message, and both only when a run is attached.
    RaiseExitCode(*errorRun, ExitCode::CreateFailed);
    ReportCreateFailure(*errorRun, nullptr, name != nullptr ? name : "");
  }
  return false;
}

bool DiskFile::Close() {
  bool ok = true;
  knownLength = -1;
  knownPosition = -1;
  if (IsOpen()) {
    ok = OsCloseFile(handle);
    // The handle is dropped either way; only inside CloseAll does a failed close leave the slot
    // listed.
    if (ok || closingAllDepth == 0) LeaveOpenFile(this);
    handle = InvalidFileHandle;
    if (!ok && FatalRun() != nullptr) StopOnClose(*FatalRun(), narrowName);
  }
  // Counted even when nothing was open, which voids any SavedPosition taken before.
  closeCounter++;
  return ok;
}

bool DiskFile::Delete() {
  if (!deletable) return false;
  if (IsOpen()) Close();
  // Deletes by the stored names, not the handle.
  return OsDeleteFile(narrowName, wideName);
}

int32_t DiskFile::Read(void* buffer, uint32_t size) {
  int32_t n = ReadOnce(buffer, size);
  if (n == -1 && FatalRun() != nullptr) StopOnRead(*FatalRun(), narrowName);
  return n;
}

int32_t DiskFile::ReadOnce(void* buffer, uint32_t size) {
  if (InterruptRequested()) return -1;  // the program is unwinding after an interrupt
  // Capped so the byte count fits the int32 result.
  if (size > 0x7FFFFFFFu) size = 0x7FFFFFFFu;
  int32_t n = OsReadFile(handle, buffer, size);
  if (n >= 0) {
    if (knownPosition >= 0) knownPosition += n;
    return n;
  }
  knownPosition = -1;
  // Pipes and devices may refuse large reads: try once more with a smaller one.
  if (IsPipeOrDevice() && size > 20000) return ReadOnce(buffer, 20000);
  return -1;
}

bool DiskFile::Write(const void* data, uint32_t size) {
  // An empty write succeeds without touching the position or length.
  if (size == 0) return true;
  if ((errorRun != nullptr && RunStopped(*errorRun)) || InterruptRequested()) return false;
  knownLength = -1;
  for (;;) {
    uint32_t written = 0;
    if (OsWriteFile(handle, data, size, &written)) {
      // Success means the whole block went out, so the position advances by size.
      if (knownPosition >= 0) knownPosition += size;
      return true;
    }
    knownPosition = -1;
    RunContext* run = FatalRun();
    if (run == nullptr) return false;
    if (!AskRetryWrite(*run, narrowName)) {
      StopOnWrite(*run, nullptr, narrowName);
      return false;
    }
    // Write the whole block again from where it started.
    if (written > 0 && written < size && !Seek(Tell() - int64_t(written), SeekFromStart)) return false;
  }
}

bool DiskFile::TrySeek(int64_t offset, int32_t method) {
  // A closed file accepts any seek.
  if (!IsOpen()) return true;
  if (offset < 0 && method != SeekFromStart) {
    // For example, -10 from the end of a 100-byte file becomes 90 from the start.
    int64_t base = method == SeekFromCurrent ? Tell() : GetLength();
    if (base < 0) return false;
    offset += base;
    method = SeekFromStart;
  }
  int64_t target = -1;
  // A seek from the end leaves target at -1, so afterwards the position is unknown.
  if (knownPosition >= 0) {
    if (method == SeekFromStart) target = offset;
    // Guards the addition against overflow; an overflowing offset leaves the position unknown.
    if (method == SeekFromCurrent && offset <= INT64_MAX - knownPosition) target = knownPosition + offset;
    if (target == knownPosition) return true;
  }
  bool moved = OsSetPosition(handle, offset, method);
  knownPosition = moved ? target : -1;
  return moved;
}

bool DiskFile::Seek(int64_t offset, int32_t method) {
  if (TrySeek(offset, method)) return true;
  if (FatalRun() != nullptr) StopOnSeek(*FatalRun(), narrowName);
  return false;
}

int64_t DiskFile::Tell() {
  if (knownPosition >= 0) return knownPosition;
  int64_t position = OsGetPosition(handle);
  // Reported when failures are fatal; the cache stays unknown.
  if (position < 0 && FatalRun() != nullptr) StopOnSeek(*FatalRun(), narrowName);
  knownPosition = position < 0 ? -1 : position;
  return position;
}

int64_t DiskFile::GetLength() {
  if (knownLength >= 0) return knownLength;
  int64_t length;
  {
    SavedPosition saved(this);
    // SavedPosition's destructor at the closing brace moves the file back.
    length = Seek(0, SeekFromEnd) ? Tell() : -1;
  }
  // Shared files are asked every time, since others may change their length.
  if (!sharedOpen && IsOpen()) knownLength = length;
  return length;
}

uint8_t DiskFile::ReadByte() {
  uint8_t byte = 0;
  // A failed or short read gives 0, which cannot be told from a zero byte.
  if (Read(&byte, 1) != 1) return 0;
  return byte;
}

bool DiskFile::Truncate() {
  knownLength = -1;
  knownPosition = -1;
  return IsOpen() && OsTruncate(handle);
}

// Seeking to size and truncating there sets the length to size, whether that grows or shrinks the
// file; a failed TrySeek leaves the file as it was, with nothing reported.
void DiskFile::ReserveLength(int64_t size) {
  if (TrySeek(size, SeekFromStart)) {
    Truncate();
    Seek(0, SeekFromStart);
  }
}

void DiskFile::SetTimes(const TimeStamp* modified, const TimeStamp* created, const TimeStamp* accessed) {
  uint64_t m = 0, c = 0, a = 0;
  // Year 0 counts as not given; with no time given no system call is made.
  bool useM = modified != nullptr && modified->year != 0;
  bool useC = created != nullptr && created->year != 0;
  bool useA = accessed != nullptr && accessed->year != 0;
  if (useM) m = ToFileTime(*modified);
  if (useC) c = ToFileTime(*created);
  if (useA) a = ToFileTime(*accessed);
  if (!useM && !useC && !useA) return;
  // The system call takes created, accessed and modified in that order.
  OsSetFileTimes(handle, useC ? &c : nullptr, useA ? &a : nullptr, useM ? &m : nullptr);
}

bool DiskFile::SetAttributes(uint32_t attributes) {
  return SetPathAttributes(narrowName, wideName, attributes);
}

bool DiskFile::IsPipeOrDevice() { return IsOpen() && OsIsCharOrPipe(handle); }

// A position of -1 here means nothing is restored.
SavedPosition::SavedPosition(DiskFile* f) : file(f), position(f->Tell()), closeCounter(f->closeCounter) {}

SavedPosition::~SavedPosition() {
  if (file->closeCounter == closeCounter && position >= 0) file->Seek(position, SeekFromStart);
}

bool CloseAll() {
  closingAllDepth++;
  bool result = true;
  for (DiskFile*& slot : openFiles) {
    DiskFile* file = slot;
    if (file == nullptr) continue;
    // Failures are not reported and do not stop the run from here on.
    file->failuresFatal = false;
    // A created file that must be kept (not deletable) is still closed.
    bool ok = file->createdHere && file->deletable ? file->Delete() : file->Close();
    if (ok) {
      slot = nullptr;
    } else {
      result = false;
    }
  }
  closingAllDepth--;
  return result;
}

}  // namespace qiz
