// One OS file under one error policy. While `failuresFatal` is set (the default) and the file
// was given a run (`errorRun`), a failed read, write, seek or close is reported to that run and
// stops it (StopRun: codes Fatal, WriteFailed); either way the failure is handed back as a value
// and the caller unwinds. A file without a run reports nothing. Every open file is listed in `openFiles` so that the fatal path can close all
// files and delete the output files this process created.
#pragma once
#include <cstdint>

#include "platform/text.h"
#include "platform/times.h"

namespace qiz {

struct RunContext;

enum : int32_t {
  SeekFromStart = 0,
  SeekFromCurrent = 1,
  SeekFromEnd = 2,
};

using FileHandle = intptr_t;  // POSIX descriptor or Windows HANDLE
constexpr FileHandle InvalidFileHandle = -1;

class DiskFile {
 public:
  DiskFile();
  // A file whose failures are reported to `run` (and stop it while failuresFatal is set).
  explicit DiskFile(RunContext& run);
  // An open file that was created here is deleted, any other open file closed.
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens an existing file for reading (and writing with update); shared lets others write.
  // Either name may be null. On failure the stored names stay as they were.
  bool Open(const char* name, const WideChar* nameW, bool shared = false, bool update = false);
  // Open, reporting "Cannot open %s" to errorRun on failure (no exit code recorded).
  bool OpenOrReport(const char* name, const WideChar* nameW);
  // Creates the file, replacing any file of that name; sets createdHere.
  bool Create(const char* name, const WideChar* nameW);
  // Creates a file that does not exist yet (nothing at the name is followed or replaced); sets
  // createdHere.
  bool CreateNew(const char* name, const WideChar* nameW);
  // Create, recording CreateFailed and reporting "Cannot create %s" in errorRun on failure.
  bool CreateOrReport(const char* name, const WideChar* nameW);
  // False when the close failed; closeCounter grows on every call.
  bool Close();
  // Closes if open and deletes the file by its stored names; false while !deletable.
  bool Delete();
  // Bytes read, 0 at the end, -1 on failure.
  int32_t Read(void* buffer, uint32_t size);
  // One raw read, -1 on failure, nothing reported.
  int32_t ReadOnce(void* buffer, uint32_t size);
  // Writes the whole block; false on failure. A failure asks to retry, then stops the run
  // (failuresFatal with errorRun) or is only handed back (otherwise). Nothing is written, and
  // nothing asked, once errorRun is stopped.
  bool Write(const void* data, uint32_t size);
  // Negative offsets with SeekFromCurrent/SeekFromEnd are made absolute first.
  bool TrySeek(int64_t offset, int32_t method);
  // TrySeek, reported and stopping the run on failure while failuresFatal is set.
  bool Seek(int64_t offset, int32_t method);
  // Current position; -1 on failure. The position is followed
  // through this object's reads, writes and seeks, so the system is asked only after something
  // it cannot follow (a failure, a seek from the end, a handle given to a closed object from outside), and a seek to
  // where the file already is costs no call.
  int64_t Tell();
  // Length of the open file; the position is kept. Asked of the system once and then kept
  // until this object writes, truncates, closes or opens another file (the archive reader asks
  // for every entry). A file opened shared is asked every time: others may change it.
  int64_t GetLength();
  // One byte, 0 when nothing could be read.
  uint8_t ReadByte();
  // Ends the file at the current position.
  bool Truncate();
  // Gives the file its final length before writing; the position returns to 0.
  void ReserveLength(int64_t size);
  // Null or year 0: that time stays unchanged.
  void SetTimes(const TimeStamp* modified, const TimeStamp* created, const TimeStamp* accessed);
  bool SetAttributes(uint32_t attributes);
  // The handle is open on a character device or a pipe.
  bool IsPipeOrDevice();
  bool IsOpen() const { return handle != InvalidFileHandle; }

  FileHandle handle;
  bool createdHere;
  bool deletable;
  bool failuresFatal;
  RunContext* errorRun;  // not owned; null: failures are only handed back
  char narrowName[MaxPathSize];
  WideChar wideName[MaxPathSize];
  uint32_t closeCounter;

 private:
  // Makes `h`, just created under the names, the file of this object.
  bool AdoptCreated(FileHandle h, const char* name, const WideChar* nameW);
  // The run a failure stops: errorRun while failuresFatal is set, else null.
  RunContext* FatalRun() const { return failuresFatal ? errorRun : nullptr; }
  int64_t knownLength;  // -1 when not known
  int64_t knownPosition;  // -1 when not known
  bool sharedOpen;
};

// Restores the file position at scope end, unless the file was closed meanwhile.
class SavedPosition {
 public:
  explicit SavedPosition(DiskFile* file);
  ~SavedPosition();
  SavedPosition(const SavedPosition&) = delete;
  SavedPosition& operator=(const SavedPosition&) = delete;

 private:
  DiskFile* file;
  int64_t position;
  uint32_t closeCounter;
};

constexpr int32_t OpenFileSlots = 256;
// Open files of the process; a file opened when all slots are taken is not listed.
extern DiskFile* openFiles[OpenFileSlots];

// Closes every listed file (deleting those created here) without reporting failures. False when
// some file could not be closed; its slot keeps it.
bool CloseAll();

}  // namespace qiz
