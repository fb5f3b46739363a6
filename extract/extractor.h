// The extraction command: walks the archives of the options block by block and extracts the
// selected entries below the destination folder. Used by the self-extractor (RunExtraction with
// its own module) and by the qiz tool (extract and test commands).
#pragma once
#include <cstdint>

#include "archive/packed_data_io.h"
#include "extract/created_outputs.h"
#include "extract/extract_options.h"
#include "extract/pending_folders.h"
#include "platform/error_state.h"
#include "platform/run_context.h"
#include "platform/text.h"
#include "unpack/unpacker.h"

namespace qiz {

class ArchiveReader;
struct EntryHead;
class DiskFile;

class Extractor {
 public:
  // An extraction for `run`: its error state, answers and user interface are the ones this
  // extraction reads and changes. The decoder's window is allocated by Run.
  explicit Extractor(RunContext& run);
  // Wipes the password.
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Walks every archive of the options; "nothing extracted" is reported at the end. Returns the
  // stop code of a fatal case (the caller ends the run with it), Ok otherwise; the run's
  // combined code is in the error state.
  ExitCode Run(ExtractOptions& options);
  // Walks one archive (archiveName / archiveNameW).
  void WalkArchive(ExtractOptions& options);
  // Handles the block whose header was just read (headerSize 0: no more headers). False when
  // the walk of this archive is to stop.
  bool ExtractEntry(ExtractOptions& options, ArchiveReader& archive, int64_t headerSize);

  RunContext& run;  // not owned
  PackedDataIo dataIo{run};
  Unpacker unpacker{dataIo};  // one decoder and window for the whole run
  char archiveName[MaxPathSize] = {};
  WideChar archiveNameW[MaxPathSize] = {};
  char password[MaxPasswordSize] = {};
  bool passwordGiven = false;
  bool passwordDeclined = false;
  uint32_t extractedCount = 0;
  uint32_t writtenFiles = 0;  // files that took their final names
  uint32_t setFileCount = 0;  // files of the archive's whole set (0: not known), for the display
  uint32_t fileNumber = 0;    // of the file being extracted, counted from 1
  uint32_t matchedCount = 0;
  uint64_t decodedBytes = 0;  // of the selected entries, written or tested, for the run's summary
  bool everyMatchExact = true;
  bool lastEntryWritten = false;
  bool lastEntryPending = false;  // the entry written last is a folder in pendingFolders
  bool authenticitySeen = false;
  int64_t maxUnknownSize = UnknownSizeLimit;  // of the options of the run
  char destName[MaxPathSize] = {};
  WideChar destNameW[MaxPathSize] = {};
  // Folders made or updated by this run, whose settings are applied when it ends.
  PendingFolders pendingFolders{run};
  CreatedOutputs created;  // with options.removeOnFailure
  bool recordCreated = false;

 private:
  // The names of the entry being extracted and whether the masks select it.
  struct EntryNames {
    char name[MaxPathSize];
    WideChar nameW[MaxPathSize];
    bool matched;
    bool exact;  // selected by a mask naming it exactly
    bool useWide;  // the entry has a UTF-16 name
  };

  bool ExtractFileEntry(ExtractOptions& options, ArchiveReader& archive);
  // The entry's working names (ANSI and UTF-16, stripped of unsafe prefixes) and its selection.
  void NameEntry(const ExtractOptions& options, EntryHead& entry, EntryNames& names);
  // Shows the entry and asks for the password it needs. False when the walk is to stop.
  bool AskForEntry(const EntryHead& entry, const char* name, bool solidOnly);
  // destName / destNameW: the destination folder followed by the entry's name.
  void BuildDestination(const ExtractOptions& options, const EntryNames& names);
  // Makes the folder entry's folder; false only when the run stopped.
  bool ExtractFolder(const ExtractOptions& options, const EntryHead& entry);
  // Creates the output file at destName (a second try with unusable characters replaced),
  // reporting a failure. False when nothing is to be written.
  bool CreateOutput(const ExtractOptions& options, const EntryHead& entry, DiskFile& output);
  // The size and CRC check of a decoded entry, without a report.
  bool MatchesDeclared(const EntryHead& entry, const DecodeResult& decoded) const;
  // The size and CRC check of a decoded entry; a failure is reported as damaged data.
  bool DecodedAsDeclared(const EntryHead& entry, const char* name, const DecodeResult& decoded);
  // Gives the checked output its times and attributes and closes it.
  void KeepOutput(const ExtractOptions& options, const EntryHead& entry, DiskFile& output);
  // A failed or cancelled run with removeOnFailure: what it created goes again, and the log says so.
  void RemoveCreatedOutputs();
  // A header walk moved on to the next volume: the progress counts the finished one as done.
  void NextVolumeForProgress(ArchiveReader& archive, int64_t finishedLength);
  // No link, device or device name in the destination path below the destination folder; for a
  // file the last component is left to CreateOutputFile.
  bool DestinationIsSafe(const ExtractOptions& options, bool forFile = false);
  // The last step of a file entry: counts the match, moves on unless the data was consumed.
  bool EndOfEntry(ArchiveReader& archive, bool matched, bool extracted);
  // Decodes the entry's data into the output (or only checks it); the output ends where the
  // decoded data did.
  DecodeResult DecodeEntry(ArchiveReader& archive, DiskFile& output, bool testOnly, bool solidOnly);
};

// The self-extractor's extraction command: every entry of the archive in the module file,
// below the current folder, for `run`. Returns the stop code of a fatal case, Ok otherwise;
// `filesWritten`, when given, gets the count of files written.
ExitCode RunExtraction(RunContext& run, const char* modulePath, uint32_t* filesWritten = nullptr);

}  // namespace qiz
