// The extraction command: walks the archives of the options block by block and extracts the
// selected entries below the destination folder. Used by the self-extractor (RunExtraction with
// its own module) and by the qiz tool (extract and test commands).
#pragma once
#include <cstdint>

#include "extract/extract_options.h"
#include "extract/pending_folders.h"
#include "platform/text.h"
#include "unpack/packed_data_io.h"
#include "unpack/unpacker.h"

namespace qiz {

class ArchiveReader;
class DiskFile;

class Extractor {
 public:
  // Creates the decoder with its window; out of memory ends the process.
  Extractor();
  // Wipes the password.
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Walks every archive of the options; "nothing extracted" is reported at the end.
  void Run(ExtractOptions& options);
  // Walks one archive (archiveName / archiveNameW).
  void WalkArchive(ExtractOptions& options);
  // Handles the block whose header was just read (headerSize 0: no more headers). False when
  // the walk of this archive is to stop.
  bool ExtractEntry(ExtractOptions& options, ArchiveReader& archive, int64_t headerSize);

  PackedDataIo dataIo;
  Unpacker unpacker{dataIo};  // one decoder and window for the whole run
  char archiveName[MaxPathSize] = {};
  WideChar archiveNameW[MaxPathSize] = {};
  char password[MaxPasswordSize] = {};
  bool passwordGiven = false;
  bool passwordDeclined = false;
  uint32_t extractedCount = 0;
  uint32_t matchedCount = 0;
  bool everyMatchExact = true;
  bool lastEntryWritten = false;
  bool lastEntryPending = false;  // the entry written last is a folder in pendingFolders
  bool authenticitySeen = false;
  int64_t maxUnknownSize = UnknownSizeLimit;  // of the options of the run
  char destName[MaxPathSize] = {};
  WideChar destNameW[MaxPathSize] = {};
  // Folders made or updated by this run, whose settings are applied when it ends.
  PendingFolders pendingFolders;

 private:
  bool ExtractFileEntry(ExtractOptions& options, ArchiveReader& archive);
  // No link, device or device name in the destination path below the destination folder; for a
  // file the last component is left to CreateOutputFile.
  bool DestinationIsSafe(const ExtractOptions& options, bool forFile = false);
  // The last step of a file entry: counts the match, moves on unless the data was consumed.
  bool EndOfEntry(ArchiveReader& archive, bool matched, bool extracted);
  void DecodeEntry(ArchiveReader& archive, DiskFile& output, bool testOnly, bool solidOnly);
};

// The self-extractor's extraction command: every entry of the archive in the module file,
// below the current folder.
void RunExtraction(const char* modulePath);

}  // namespace qiz
