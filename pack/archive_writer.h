// ArchiveWriter: writes archives of the Qiz 2.9 format. It is the fixture source of the tests and
// the back end of `qiz create`.
//
// An entry's bytes pass through an EntryCoder (store, LZ, PPM or the per-entry choice between the
// two, picked by MakeEntryCoder from the options) into a ByteSink that ends in the output. Headers are written with placeholder
// sizes first and rewritten once the entry's packed size and CRC are known, so entries of any size
// stream through without being held in memory.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "platform/disk_file.h"
#include "platform/times.h"

namespace qiz {

// Receives packed bytes.
class ByteSink {
 public:
  virtual void put(const uint8_t* data, size_t size) = 0;

 protected:
  ~ByteSink() = default;
};

// Told how far a coder has come with the bytes of the entry it codes, for a progress display:
// `bytes` of the entry are coded (the matches or model decisions for them are made), counted
// from the entry's start. Calls come at a coarse grain (about every 64 KB of input, or once per
// block fed in) with counts that never go down; the last call of an entry, from finish(), gives
// the entry's whole size. An implementation must be quick and must not call into the coder.
class CodingProgress {
 public:
  virtual void coded(uint64_t bytes) = 0;

 protected:
  ~CodingProgress() = default;
};

// Turns the bytes of one entry into its packed data.
class EntryCoder {
 public:
  virtual ~EntryCoder() = default;
  virtual uint8_t method() const = 0;         // 0x30 stored, 0x31..0x35 packed
  virtual uint8_t unpackVersion() const = 0;  // version needed to unpack
  // Starts an entry. `solid`: keep the state of the previous entry (solid archives).
  // `unpackedSize`: the entry's declared size. `runBytesLeft`: the bytes a state opened or
  // continued here may code, this entry's included: in a solid archive those of the file entries
  // still to come in the run (ArchiveWriter::setFileBytesToCome), else the entry's size. A coder
  // sizes the memory it asks of the decoder by it, never by a guess.
  virtual void begin(bool solid, int64_t unpackedSize, int64_t runBytesLeft) = 0;
  virtual void put(const uint8_t* data, size_t size, ByteSink& out) = 0;
  virtual void finish(ByteSink& out) = 0;
  // Whether entries after the first continue this coder's state in a solid archive (the
  // EntrySolid flag); the store coder has no state.
  virtual bool keepsState() const = 0;
  // Where the coder tells how far it has come (null: nowhere). Kept until changed.
  virtual void setProgress(CodingProgress* progress) = 0;
};

// How packed entries are coded.
enum class PackMethod {
  Auto,  // per entry: PPM where a sample packs clearly smaller that way (text), else LZ
  Lz,    // --lz
  Ppm,   // --ppm
};

// Settings of `qiz create`, collected in one place so each feature adds its own fields.
struct PackOptions {
  int level = 0;                  // -m0 (store) .. -m5
  PackMethod method = PackMethod::Auto;  // levels 1..5: --lz, --ppm or the choice per entry
  bool solid = false;             // --solid
  std::string password;           // -p / --password-file / prompt: encrypts entry data; wiped
                                  // by the writer's destructor
  bool encryptHeaders = false;    // --encrypt-headers (needs a password)
  uint8_t keyForm = 29;           // --key-form: 29 (default) or 36, the key form of encrypted
                                  // entries (their unpack version) and headers
  bool saltEntries = true;        // a fresh salt for every encrypted entry
  std::string commentFile;        // --comment FILE
  bool commentUtf16 = false;      // --comment-utf16: the comment is stored as UTF-16
  int64_t volumeSize = 0;         // --volume SIZE (0: one file)
  std::string sfxModule;          // --sfx MODULE: module image written before the archive
  bool newNumbering = true;       // volumes named with the number inside the name
  bool extendedTimes = true;      // store sub-second times and creation/access times
  bool saveStreams = true;        // files and folders from the disk: their named data streams
                                  // as "STM" blocks (--no-streams turns this off)
  bool saveSecurity = false;      // ... and their security descriptors as "ACL" blocks
                                  // (--save-security)
  RunContext* run = nullptr;      // a coder that gets no memory reports it here (and stops that
                                  // run); null: its entry only fails
};

// Returns the coder for the options' level and method: level 0 stores; levels 1..5 pack with the
// method. Null for a level outside 0..5.
std::unique_ptr<EntryCoder> MakeEntryCoder(const PackOptions& options);

// Where an entry's bytes come from.
class EntrySource {
 public:
  // Bytes delivered, 0 at the end, -1 on a read failure.
  virtual int64_t read(uint8_t* buffer, size_t size) = 0;

 protected:
  ~EntrySource() = default;
};

// Which name encoding a file header carries for its Unicode form.
enum class NameForm {
  Auto,     // narrow only for ASCII names, otherwise narrow name plus compact Unicode form
  Narrow,   // narrow name only, no UnicodeName flag
  Compact,  // narrow name, zero byte, compact encoding referring to the narrow bytes
  Utf8,     // the whole field is UTF-8
};

// Description of one file, folder or service block to write.
struct NewEntry {
  std::string name;            // narrow name, separators '\\'; derived from wideName when empty
  std::u16string wideName;     // Unicode name; empty for narrow-only names
  NameForm nameForm = NameForm::Auto;
  bool directory = false;
  uint8_t hostOs = HostWindows;
  uint32_t attributes = 0x20;  // 0x10 is added for folders
  TimeStamp modified;          // year 0: the DOS time 1980-01-01 00:00:00 is stored
  TimeStamp created, accessed, archived;
  bool largeSizes = false;     // write the high size fields even for small entries
  uint16_t extraFlags = 0;     // further flag bits (tests and later features)
  std::vector<uint8_t> salt;   // 8 bytes when the entry carries a salt
};

// Output of the writer: a file or a memory buffer, with rewriting of earlier bytes.
class WriterOutput {
 public:
  virtual ~WriterOutput() = default;
  virtual bool write(const void* data, size_t size) = 0;
  virtual bool writeAt(int64_t position, const void* data, size_t size) = 0;
  virtual int64_t position() const = 0;
  virtual bool close() = 0;
};

// Creates the file `path` (replacing one there). Null when it cannot be created. A file output
// that goes away before close() takes its file with it.
std::unique_ptr<WriterOutput> OpenFileOutput(const std::string& path);
// Writes into `file`, open and empty, from its start.
std::unique_ptr<WriterOutput> OpenFileOutput(std::unique_ptr<DiskFile> file);
// Collects everything in `bytes`, which must outlive the output.
std::unique_ptr<WriterOutput> OpenMemoryOutput(std::vector<uint8_t>& bytes);

// Makes the outputs of the volumes after the first one, in order.
class VolumeOutputs {
 public:
  virtual ~VolumeOutputs() = default;
  // The output of the next volume; null when it cannot be made.
  virtual std::unique_ptr<WriterOutput> openNext() = 0;
};

class PackedDataSink;

class ArchiveWriter {
 public:
  ArchiveWriter(const PackOptions& options, std::unique_ptr<WriterOutput> output);
  ~ArchiveWriter();

  // With options.volumeSize above 0, the archive is split into volumes of at most that many
  // bytes (a volume grows beyond it only when not even one header and one byte of packed data
  // fit); `volumes` makes the outputs of the following volumes and must outlive the writer's
  // use. Entries are split at any point of their packed data.
  void setVolumeOutputs(VolumeOutputs* volumes) { volumes_ = volumes; }
  // Volumes written so far (1 before the first switch).
  int volumeCount() const { return volumeCount_; }
  // Told the bytes of file data coded so far in this archive (the entries written before and
  // how far the current one has come), as its coder reports them; null: nobody. Service blocks
  // are not counted.
  void setProgress(CodingProgress* progress);

  // The bytes of the file entries that will still be added (their sizes summed), when the caller
  // knows them before adding them: `qiz create` counts its inputs first. In a solid archive
  // the coders size the model the decoder must hold for the rest of the run by it. Without it
  // each entry counts alone, and a model that outgrows its heap in the entries after it starts
  // over (the run packs a little worse, the decoder's memory stays what the data needs).
  // Counted down as file entries are added; an entry larger than what is left counts whole.
  void setFileBytesToCome(uint64_t bytes) { fileBytesToCome_ = bytes; }

  // Writes the module image (may be empty), the marker and the main header.
  bool begin(const std::vector<uint8_t>& moduleImage = {}, uint16_t extraMainFlags = 0);
  // A file entry from memory.
  bool addBytes(const NewEntry& entry, const void* data, size_t size);
  // A file entry whose bytes come from `source`; `expectedSize` decides whether the header
  // needs the high size fields (the real size is written once known).
  bool addStream(const NewEntry& entry, EntrySource& source, int64_t expectedSize);
  // A folder entry.
  bool addDirectory(const NewEntry& entry);
  // A service block: `serviceData` sits in the header after the name, `data` is its packed data.
  bool addService(const std::string& name, const std::vector<uint8_t>& serviceData,
                  const void* data, size_t size, uint16_t extraFlags = 0, uint32_t subFlags = 0);
  // A service block whose packed data comes from `source`; `expectedSize` as for addStream.
  bool addService(const std::string& name, const std::vector<uint8_t>& serviceData, EntrySource& source,
                  int64_t expectedSize);
  // Any other block, written as given (for blocks this writer does not make itself).
  bool addRawBlock(const std::vector<uint8_t>& bytes);
  // Queues a service block ("STM", "ACL") to be written right after the file entry whose narrow
  // name (separators '\\') is `entryName`, whenever that entry is added.
  void attachService(const std::string& entryName, const std::string& blockName,
                     const std::vector<uint8_t>& serviceData, const std::vector<uint8_t>& data);
  // Entry names of attached blocks that no added entry has taken so far.
  std::vector<std::string> unusedAttachments() const;
  // Writes the end block and closes the output.
  bool finish(uint16_t endFlags = 0);

  // File offset of the marker (the size of the module image).
  int64_t archiveOffset() const { return archiveOffset_; }
  // Header offsets of the blocks written so far, in order (the main header first). With
  // encrypted headers a block starts with its salt.
  const std::vector<int64_t>& blockOffsets() const { return blockOffsets_; }
  const PackOptions& options() const { return options_; }

 private:
  bool writeEntry(uint8_t kind, const NewEntry& entry, const std::vector<uint8_t>& serviceData,
                  EntrySource* data, int64_t expectedSize);
  // Writes a block header after the main header: as it is, or salted and encrypted when the
  // headers are encrypted. `salt` is the header's salt (made here when empty, reused when the
  // header is rewritten at `position`; position -1 appends).
  bool writeHeader(const std::vector<uint8_t>& head, std::vector<uint8_t>& salt, int64_t position);
  bool writeHeaderTo(WriterOutput& out, const std::vector<uint8_t>& head, std::vector<uint8_t>& salt,
                     int64_t position);
  // Bytes a header of `size` bytes takes in the archive (salt and padding included).
  int64_t storedHeaderSize(size_t size) const;
  bool writeEndBlock(uint16_t endFlags);
  bool splitVolumes() const { return volumes_ != nullptr && options_.volumeSize > 0; }
  // Ends the current volume with an end block that announces the next one and starts the next
  // volume with the marker and main header. keepOpen: the volume holds earlier parts of the
  // current entry whose headers are finished later.
  bool startNextVolume(bool keepOpen);
  // Packed bytes of the current entry, split across volumes where a volume is full.
  bool putPacked(const uint8_t* data, size_t size);
  // Closes the current part of the entry and continues it in the next volume.
  bool splitEntry();

  friend class PackedDataSink;

  // Adds the file bytes of the entries written before to the coder's count of the current one.
  class ProgressTotal final : public CodingProgress {
   public:
    void coded(uint64_t bytes) override {
      if (outer != nullptr) outer->coded(done + bytes);
    }
    CodingProgress* outer = nullptr;
    uint64_t done = 0;  // bytes of the file entries written before the current one
  };
  ProgressTotal progress_;

  PackOptions options_;
  std::unique_ptr<WriterOutput> output_;
  std::unique_ptr<EntryCoder> coder_;
  int64_t archiveOffset_ = 0;
  std::vector<int64_t> blockOffsets_;
  bool firstEntry_ = true;
  bool failed_ = false;
  uint64_t fileBytesToCome_ = 0;  // see setFileBytesToCome

  struct Attachment {
    std::string entryName, blockName;
    std::vector<uint8_t> serviceData, data;
    bool used = false;
  };
  std::vector<Attachment> attachments_;

  // Volumes.
  VolumeOutputs* volumes_ = nullptr;
  std::vector<uint8_t> mainBlock_;  // marker and main header, repeated in every volume
  int volumeCount_ = 1;
  int blocksInVolume_ = 0;  // blocks after the main header in the current volume
  // The part of the current entry being written in the current volume.
  struct EntryPart {
    std::vector<uint8_t> head;
    std::vector<uint8_t> salt;  // header salt (encrypted headers)
    int64_t headPos = 0;
    int64_t count = 0;          // packed bytes of this part
    uint32_t crc = 0xFFFFFFFFu; // CRC register of those bytes
  };
  EntryPart part_;
  // The block being written is not split across volumes and does not move to a new one (the
  // archive comment).
  bool keepWhole_ = false;
  // Finished parts of the current entry in earlier volumes: their headers get the entry's
  // unpacked size once it is known, then their outputs are closed.
  struct FinishedPart {
    WriterOutput* out;
    EntryPart part;
  };
  std::vector<FinishedPart> finishedParts_;
  std::vector<std::unique_ptr<WriterOutput>> heldOutputs_;
};

// Pieces of the header serialisation, shared with the tests that build damaged headers.
uint16_t HeaderCheckValue(const uint8_t* header, size_t size);
// DOS time of an entry; times before 1980 (and absent ones) give 1980-01-01 00:00:00.
uint32_t EntryDosTime(const TimeStamp& time);
// The name field of a file header and the flags it needs (UnicodeName or none).
std::vector<uint8_t> EncodeNameField(const std::string& narrow, const std::u16string& wide,
                                     NameForm form, uint16_t* nameFlags);
// Compact Unicode form of `wide` relative to the narrow bytes (what follows the zero byte).
std::vector<uint8_t> EncodeCompactName(const std::string& narrow, const std::u16string& wide);
std::string WideToUtf8String(const std::u16string& wide);
// The extended time field for the four times (modification first), or empty when none needs it.
std::vector<uint8_t> EncodeExtendedTimes(const TimeStamp times[4]);

}  // namespace qiz
