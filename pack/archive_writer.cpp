/*
 * Writes an archive into one output or a set of volumes: the optional module image, the marker and
 * main header, one header per entry followed by its packed and optionally encrypted data, and an
 * end block. writeEntry writes each header with zero sizes, streams the data through the coder, an
 * EncryptingSink and a PackedDataSink into putPacked, and then rewrites the header in place with
 * the final sizes and CRCs. When a volume fills, putPacked calls splitEntry, which keeps the
 * earlier volume's output open in heldOutputs_ and its part in finishedParts_ so those headers can
 * be patched once the entry's unpacked size is known. begin must come before any entry and finish
 * last; a failure sets failed_, which stops every later write.
 */
#include "pack/archive_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "crypto/crc32.h"
#include "pack/choosing_entry_coder.h"
#include "pack/encryptor.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "platform/memory_wipe.h"

namespace qiz {

namespace {

// Appends the low 16 bits, least significant byte first: 0x1234 becomes 34 12, and any higher bits
// are dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

// Overwrites two bytes that were already appended, so `at + 1` must lie inside the buffer; the
// buffer never grows here.
void Set16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// Stored entries: the packed data is the data.
class StoreCoder : public EntryCoder {
 public:
  uint8_t method() const override { return MethodStore; }
  uint8_t unpackVersion() const override { return UnpackVersion29; }
  // The solid flag and both sizes are ignored; only the byte count is reset for each entry.
  void begin(bool, int64_t, int64_t) override { stored_ = 0; }
  void put(const uint8_t* data, size_t size, ByteSink& out) override {
    out.put(data, size);
    stored_ += size;
    if (progress_ != nullptr) progress_->coded(stored_);
  }
  void finish(ByteSink&) override {
    if (progress_ != nullptr) progress_->coded(stored_);
  }
  // Because this returns false, an entry packed by this coder never gets the EntrySolid flag (see
  // solidEntry in writeEntry).
  bool keepsState() const override { return false; }
  void setProgress(CodingProgress* progress) override { progress_ = progress; }

 private:
  CodingProgress* progress_ = nullptr;
  uint64_t stored_ = 0;  // bytes of the entry so far
};

// Writes through a DiskFile whose failures are handed back. DiskFile::Write reports nothing in that
// mode, but a failed write leaves the position short of where the whole block would have put it,
// so the position after each block tells whether it was written.
class FileOutput : public WriterOutput {
 public:
  // failuresFatal is cleared here too, so a file opened elsewhere also reports failures through
  // its position.
  explicit FileOutput(std::unique_ptr<DiskFile> file) : file_(std::move(file)) { file_->failuresFatal = false; }
  bool write(const void* data, size_t size) override {
    if (!writeBlocks(data, size, position_)) return false;
    position_ += int64_t(size);
    return true;
  }
  // Seeks to `position`, writes, then seeks back to position_, so the next write() continues at
  // the end; position_ itself does not change.
  bool writeAt(int64_t position, const void* data, size_t size) override {
    return file_->TrySeek(position, SeekFromStart) && writeBlocks(data, size, position) &&
           file_->TrySeek(position_, SeekFromStart);
  }
  int64_t position() const override { return position_; }
  bool close() override { return file_->Close(); }

 private:
  // Writes `size` bytes at the current position, which is `at`.
  bool writeBlocks(const void* data, size_t size, int64_t at) {
    // DiskFile takes 32-bit sizes.
    constexpr size_t MaxBlock = size_t(1) << 30;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
      // Example: 2.5 GiB goes out as 1 GiB, 1 GiB and 0.5 GiB.
      const uint32_t block = uint32_t(size < MaxBlock ? size : MaxBlock);
      file_->Write(p, block);
      at += block;
      // A short write leaves Tell() below `at`, and that is the only sign of failure.
      if (file_->Tell() != at) return false;
      p += block;
      size -= block;
    }
    return true;
  }

  std::unique_ptr<DiskFile> file_;
  int64_t position_ = 0;
};

class MemoryOutput : public WriterOutput {
 public:
  // Holds a reference, so the vector must outlive this output. Any earlier contents are discarded.
  explicit MemoryOutput(std::vector<uint8_t>& bytes) : bytes_(bytes) { bytes_.clear(); }
  bool write(const void* data, size_t size) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return true;
  }
  bool writeAt(int64_t position, const void* data, size_t size) override {
    // Patches only bytes already written and never grows the buffer: with 12 bytes held, writing 4
    // at position 10 fails.
    if (position < 0 || uint64_t(position) + size > bytes_.size()) return false;
    memcpy(bytes_.data() + position, data, size);
    return true;
  }
  int64_t position() const override { return int64_t(bytes_.size()); }
  bool close() override { return true; }

 private:
  std::vector<uint8_t>& bytes_;
};

// Encrypts the packed bytes of one entry on their way to the next sink; finish() fills the
// last cipher block.
class EncryptingSink : public ByteSink {
 public:
  explicit EncryptingSink(ByteSink& next) : next_(next) {}
  bool start(const char* password, const uint8_t* salt, uint8_t keyForm) {
    return encryptor_.start(password, salt, keyForm);
  }
  // The encryptor may keep back a partial cipher block, so a call can produce nothing. Nothing is
  // forwarded in that case.
  void put(const uint8_t* data, size_t size) override {
    encrypted_.clear();
    encryptor_.update(data, size, encrypted_);
    if (!encrypted_.empty()) next_.put(encrypted_.data(), encrypted_.size());
  }
  // Call once, after the coder's finish, so the held-back tail and its padding reach the next
  // sink.
  void finish() {
    encrypted_.clear();
    encryptor_.finish(encrypted_);
    if (!encrypted_.empty()) next_.put(encrypted_.data(), encrypted_.size());
  }

 private:
  ByteSink& next_;
  StreamEncryptor encryptor_;
  std::vector<uint8_t> encrypted_;
};

class MemorySource : public EntrySource {
 public:
  MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), left_(size) {}
  // Returns 0 once the buffer is used up and never returns a negative value.
  int64_t read(uint8_t* buffer, size_t size) override {
    size_t n = size < left_ ? size : left_;
    if (n) memcpy(buffer, data_, n);
    data_ += n;
    left_ -= n;
    return int64_t(n);
  }

 private:
  const uint8_t* data_;
  size_t left_;
};

// A header buffer starting with room for its check value. Reserving first keeps the growth
// of the small vector out of the way of the compiler's bounds analysis.
std::vector<uint8_t> NewHeader() {
  // Bytes 0 and 1 are the check value, filled in by Set16(head, 0, ...) once the header is
  // complete.
  std::vector<uint8_t> head;
  head.reserve(256);
  head.resize(2);
  return head;
}

// Bytes needed to store `remainder` (24 bits, most significant first) and the value stored.
int RemainderBytes(uint32_t remainder) {
  if (remainder == 0) return 0;
  // Example: 0x120000 needs 1 byte (0x12), 0x123400 needs 2 (0x12 0x34), and 0x123456 needs 3.
  if ((remainder & 0xFFFF) == 0) return 1;
  if ((remainder & 0xFF) == 0) return 2;
  return 3;
}

}  // namespace

// Forwards the packed bytes of one entry to the writer, which splits them across volumes.
class PackedDataSink : public ByteSink {
 public:
  explicit PackedDataSink(ArchiveWriter& writer) : writer_(writer) {}
  // After the first failed write, later bytes are dropped but still counted, so count is the
  // entry's whole packed size for the limit check in writeEntry.
  void put(const uint8_t* data, size_t size) override {
    if (!failed && !writer_.putPacked(data, size)) failed = true;
    count += int64_t(size);
  }
  int64_t count = 0;
  bool failed = false;

 private:
  ArchiveWriter& writer_;
};

std::unique_ptr<EntryCoder> MakeEntryCoder(const PackOptions& options) {
  // Level 0 always stores, whatever method was asked for.
  if (options.level == 0) return std::unique_ptr<EntryCoder>(new StoreCoder);
  switch (options.method) {
    case PackMethod::Lz:
      return MakeLzEntryCoder(options.level);
    case PackMethod::Ppm:
      return MakePpmEntryCoder(options.level, options.run);
    case PackMethod::Auto:
      break;
  }
  // Auto, and any value not listed above, goes to the coder that chooses between methods.
  return MakeChoosingEntryCoder(options.level, options.run);
}

std::unique_ptr<WriterOutput> OpenFileOutput(const std::string& path) {
  std::unique_ptr<DiskFile> file(new DiskFile);
  file->failuresFatal = false;
  // Null when the file cannot be created.
  if (!file->Create(path.c_str(), nullptr)) return nullptr;
  return OpenFileOutput(std::move(file));
}

std::unique_ptr<WriterOutput> OpenFileOutput(std::unique_ptr<DiskFile> file) {
  return std::unique_ptr<WriterOutput>(new FileOutput(std::move(file)));
}

std::unique_ptr<WriterOutput> OpenMemoryOutput(std::vector<uint8_t>& bytes) {
  return std::unique_ptr<WriterOutput>(new MemoryOutput(bytes));
}

uint16_t HeaderCheckValue(const uint8_t* header, size_t size) {
  // The low 16 bits of the CRC-32 over everything after the check field; a header of 2 bytes or
  // less gets 0.
  if (size <= 2) return 0;
  return uint16_t(Crc32(header + 2, size - 2) & 0xFFFF);
}

uint32_t EntryDosTime(const TimeStamp& t) {
  // In DOS form, bit 21 is month 1 and bit 16 is day 1, with year offset 0 and all time fields
  // zero.
  if (t.year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  return ToDosTime(t);
}

std::string WideToUtf8String(const std::u16string& wide) {
  std::string out;
  for (size_t i = 0; i < wide.size(); i++) {
    uint32_t c = wide[i];
    // A high surrogate followed by a low one is joined into one code point: D83D DE00 gives
    // 0x1F600, which is written as F0 9F 98 80. A lone surrogate is encoded as a 3-byte sequence
    // as it stands.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      i++;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Output layout: the chosen high byte, then groups of one flag byte followed by operands for up to
// four 2-bit ops, taken from the top bits down. Op 0 is a character with high byte 0 (1 byte), op
// 1 one with the shared high byte (1 byte), op 2 any other (low byte then high), and op 3 a run
// copied from the narrow name (run length minus 2).
std::vector<uint8_t> EncodeCompactName(const std::string& narrow, const std::u16string& wide) {
  // The high byte most characters outside ASCII share goes into the one-byte form.
  uint32_t highCount[256] = {};
  for (char16_t c : wide)
    if (c >> 8) highCount[c >> 8]++;
  uint8_t highByte = 0;
  // h starts at 1 and a tie keeps the earlier byte. When every character is below 0x100, highByte
  // stays 0.
  for (int h = 1; h < 256; h++)
    if (highCount[h] > highCount[highByte]) highByte = uint8_t(h);

  auto narrowAt = [&](size_t i) -> uint8_t { return i < narrow.size() ? uint8_t(narrow[i]) : 0; };

  std::vector<uint8_t> out;
  out.push_back(highByte);
  size_t flagPos = 0;
  int flagBits = 0;
  // Every fourth op starts a new flag byte. Ops 3 then 1 give 0xC0 | 0x10 = 0xD0.
  auto addOp = [&](uint8_t op) {
    if (flagBits == 0) {
      flagPos = out.size();
      out.push_back(0);
      flagBits = 8;
    }
    flagBits -= 2;
    out[flagPos] |= uint8_t(op << flagBits);
  };

  size_t d = 0;
  while (d < wide.size()) {
    // A run of characters equal to the narrow bytes is copied from there.
    size_t run = 0;
    // A run is capped at 129 so that run - 2 fits in 7 bits. It stops at the end of the narrow
    // name or at a zero there, because narrowAt returns 0 past the end.
    while (d + run < wide.size() && run < 0x7F + 2 && narrowAt(d + run) != 0 && wide[d + run] == narrowAt(d + run))
      run++;
    // A single matching character is cheaper as op 0 or 1, so a run of 1 falls through.
    if (run >= 2) {
      addOp(3);
      out.push_back(uint8_t(run - 2));
      d += run;
      continue;
    }
    char16_t c = wide[d];
    if ((c >> 8) == 0) {
      addOp(0);
      out.push_back(uint8_t(c));
    } else if ((c >> 8) == highByte) {
      addOp(1);
      out.push_back(uint8_t(c));
    } else {
      addOp(2);
      out.push_back(uint8_t(c));
      out.push_back(uint8_t(c >> 8));
    }
    d++;
  }
  return out;
}

std::vector<uint8_t> EncodeNameField(const std::string& narrow, const std::u16string& wide, NameForm form,
                                     uint16_t* nameFlags) {
  bool ascii = true;
  for (char16_t c : wide)
    if (c >= 0x80) ascii = false;
  // Auto picks Narrow when there is no wide name, or when it is all ASCII and equal to the narrow
  // bytes; otherwise it picks Compact.
  if (form == NameForm::Auto) form = (wide.empty() || (ascii && narrow == WideToUtf8String(wide))) ? NameForm::Narrow : NameForm::Compact;

  std::vector<uint8_t> field;
  *nameFlags = 0;
  // Without a wide name, every form gives the narrow bytes and no UnicodeName flag.
  if (form == NameForm::Narrow || wide.empty()) {
    field.assign(narrow.begin(), narrow.end());
    return field;
  }
  *nameFlags = UnicodeName;
  if (form == NameForm::Utf8) {
    std::string utf8 = WideToUtf8String(wide);
    field.assign(utf8.begin(), utf8.end());
    return field;
  }
  // Compact layout: the narrow bytes, a zero byte, then the compact encoding of the wide name.
  field.assign(narrow.begin(), narrow.end());
  field.push_back(0);
  std::vector<uint8_t> encoded = EncodeCompactName(narrow, wide);
  field.insert(field.end(), encoded.begin(), encoded.end());
  return field;
}

// The flags hold one nibble per time, modified in the top nibble: 8 means present, 4 means an odd
// second, and the low two bits give the remainder byte count. Example: only a modified time with
// remainder 0x123400 and an even second gives nibble 0xA, flags 0xA000 (written 00 A0), then 12
// 34.
std::vector<uint8_t> EncodeExtendedTimes(const TimeStamp times[4]) {
  std::vector<uint8_t> out;
  uint16_t flags = 0;
  std::vector<uint8_t> body;
  for (int i = 0; i < 4; i++) {
    const TimeStamp& t = times[i];
    if (t.year == 0) continue;
    // Only 24 bits of the remainder are stored.
    uint32_t remainder = uint32_t(t.remainder) & 0xFFFFFF;
    int n = RemainderBytes(remainder);
    uint16_t nibble = uint16_t(8 | (t.second & 1 ? 4 : 0) | n);
    flags |= uint16_t(nibble << ((3 - i) * 4));
    // The modified time's DOS value is already in the fixed header, so only the other three repeat
    // theirs here.
    if (i > 0) {
      uint32_t dos = EntryDosTime(t);
      for (int k = 0; k < 4; k++) body.push_back(uint8_t(dos >> (8 * k)));
    }
    for (int j = 0; j < n; j++) body.push_back(uint8_t(remainder >> ((j + 3 - n) * 8)));
  }
  // With no year in any slot the result is empty, and writeEntry then leaves ExtendedTimes unset.
  if (flags == 0) return out;
  Put16(out, flags);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

ArchiveWriter::ArchiveWriter(const PackOptions& options, std::unique_ptr<WriterOutput> output)
    : options_(options), output_(std::move(output)), coder_(MakeEntryCoder(options)) {}

void ArchiveWriter::setProgress(CodingProgress* progress) {
  progress_.outer = progress;
  // The coder reports to the wrapping progress_, which passes totals on to `progress`; null
  // detaches it.
  if (coder_) coder_->setProgress(progress != nullptr ? &progress_ : nullptr);
}

ArchiveWriter::~ArchiveWriter() {
  // The password copy is wiped before the string releases it.
  if (!options_.password.empty()) WipeMemory(&options_.password[0], options_.password.size());
  options_.password.clear();
}

bool ArchiveWriter::writeHeader(const std::vector<uint8_t>& head, std::vector<uint8_t>& salt, int64_t position) {
  return writeHeaderTo(*output_, head, salt, position);
}

int64_t ArchiveWriter::storedHeaderSize(size_t size) const {
  // An encrypted header takes an 8-byte salt plus its size rounded up to 16: 13 bytes store as 24.
  return options_.encryptHeaders ? int64_t(8 + ((size + 15) & ~size_t(15))) : int64_t(size);
}

bool ArchiveWriter::writeHeaderTo(WriterOutput& out, const std::vector<uint8_t>& head, std::vector<uint8_t>& salt,
                                  int64_t position) {
  if (!options_.encryptHeaders) {
    return position < 0 ? out.write(head.data(), head.size()) : out.writeAt(position, head.data(), head.size());
  }
  // The salt is made once and kept in the caller's vector, so rewriting a header at its position
  // later uses the same salt.
  if (salt.size() != 8) {
    salt.resize(8);
    if (!MakeSalt(salt.data())) return false;
  }
  const std::vector<uint8_t> stored =
      EncryptHeader(head.data(), head.size(), options_.password.c_str(), salt.data(), options_.keyForm);
  if (stored.empty()) return false;
  return position < 0 ? out.write(stored.data(), stored.size()) : out.writeAt(position, stored.data(), stored.size());
}

bool ArchiveWriter::begin(const std::vector<uint8_t>& moduleImage, uint16_t extraMainFlags) {
  if (!output_ || !coder_) return false;
  const bool encrypting = !options_.password.empty();
  // Both checks happen before any byte is written, so a rejected password or key form leaves the
  // output empty.
  if ((encrypting || options_.encryptHeaders) && !PasswordUsable(options_.password.c_str())) return false;
  if (options_.keyForm != KeyFormOlder && options_.keyForm != KeyFormNewer) return false;
  if (!moduleImage.empty() && !output_->write(moduleImage.data(), moduleImage.size())) return false;
  // The archive starts after the module image; this offset marks where the marker begins.
  archiveOffset_ = output_->position();
  if (!output_->write(ArchiveMarker, sizeof ArchiveMarker)) return false;

  uint16_t flags = extraMainFlags;
  if (options_.solid) flags |= MainSolid;
  if (options_.newNumbering) flags |= MainNewNumbering;
  // Encrypted headers: the main header stays plain and names the key form of the others.
  if (options_.encryptHeaders) flags |= MainEncryptedHeaders | MainHasEncryptVersion;
  std::vector<uint8_t> head = NewHeader();
  head.push_back(MainBlock);
  Put16(head, flags);
  Put16(head, MainHeadSize);
  Put16(head, 0);  // reserved1
  Put32(head, 0);  // reserved2
  // With encrypted headers the key form byte follows the 13 fixed bytes, and the size field at
  // offset 5 is raised to include it.
  if (options_.encryptHeaders) {
    head.push_back(options_.keyForm);
    Set16(head, 5, uint32_t(head.size()));
  }
  Set16(head, 0, HeaderCheckValue(head.data(), head.size()));
  blockOffsets_.push_back(output_->position());
  // The marker and main header are kept so that each following volume can begin with the same
  // bytes (see startNextVolume).
  mainBlock_.assign(ArchiveMarker, ArchiveMarker + sizeof ArchiveMarker);
  mainBlock_.insert(mainBlock_.end(), head.begin(), head.end());
  return output_->write(head.data(), head.size());
}

// Ends this volume with an EndNextVolume end block. With keepOpen the output is kept in
// heldOutputs_ so an unfinished entry's headers in it can still be patched; otherwise it is closed
// first.
bool ArchiveWriter::startNextVolume(bool keepOpen) {
  if (!writeEndBlock(EndNextVolume)) return false;
  if (keepOpen) {
    heldOutputs_.push_back(std::move(output_));
  } else if (!output_->close()) {
    return false;
  }
  output_ = volumes_->openNext();
  if (!output_) return false;
  volumeCount_++;
  blocksInVolume_ = 0;
  return output_->write(mainBlock_.data(), mainBlock_.size());
}

// Each chunk is cut to fit before this volume's end block. Example: with volumeSize 1000, an end
// block stored in E bytes, and the position at 990 - E, room is 10, so a 25-byte put writes 10
// bytes, splits the entry and writes the rest in the next volume.
bool ArchiveWriter::putPacked(const uint8_t* data, size_t size) {
  while (size > 0) {
    size_t n = size;
    if (splitVolumes() && !keepWhole_) {
      int64_t room = options_.volumeSize - storedHeaderSize(BlockHeadSize) - output_->position();
      // With no room left, a part that already holds bytes is closed and the loop goes on in the
      // next volume. An empty part writes one byte anyway.
      if (room <= 0) {
        if (part_.count > 0) {
          if (!splitEntry()) return false;
          continue;
        }
        room = 1;  // a part holds at least one byte, so that tiny volumes still make progress
      }
      if (int64_t(n) > room) n = size_t(room);
    }
    if (!output_->write(data, n)) return false;
    // This is the CRC of this part's packed bytes, which splitEntry stores in the part's header;
    // writeEntry stores the unpacked CRC in the last part instead.
    part_.crc = UpdateCrc32(part_.crc, data, n);
    part_.count += int64_t(n);
    data += n;
    size -= n;
  }
  return true;
}

// Header offsets used here and in writeEntry: 3 flags, 7 packed size, 11 unpacked size, 16 CRC, 32
// and 36 the high halves of the two sizes.
bool ArchiveWriter::splitEntry() {
  // The part in this volume is complete but for the entry's unpacked size: it carries its own
  // packed size and the CRC of its packed bytes, and says the entry goes on.
  FinishedPart done{output_.get(), part_};
  std::vector<uint8_t>& head = done.part.head;
  // `head` is the copy in `done`, so ContinuedInNext is set only in the finished part; part_.head
  // is built from that copy below.
  Set16(head, 3, uint32_t(head[3] | (head[4] << 8)) | ContinuedInNext);
  Set32(head, 7, uint32_t(part_.count));
  Set32(head, 16, ~part_.crc);
  if (head[4] & (LargeSizes >> 8)) Set32(head, 32, uint32_t(uint64_t(part_.count) >> 32));
  finishedParts_.push_back(done);
  // The volume is kept open so its part header can be rewritten with the unpacked size once the
  // entry ends.
  if (!startNextVolume(true)) return false;

  // The next part: same header, continued from the previous volume, sizes set when it ends.
  uint16_t flags = uint16_t((head[3] | (head[4] << 8)) & ~ContinuedInNext) | ContinuedFromPrevious;
  Set16(part_.head, 3, flags);
  // The new part gets its own salt when headers are encrypted.
  part_.salt.clear();
  part_.headPos = output_->position();
  part_.count = 0;
  part_.crc = 0xFFFFFFFFu;
  Set16(part_.head, 0, HeaderCheckValue(part_.head.data(), part_.head.size()));
  blockOffsets_.push_back(part_.headPos);
  blocksInVolume_++;
  return writeHeader(part_.head, part_.salt, -1);
}

bool ArchiveWriter::writeEntry(uint8_t kind, const NewEntry& entry, const std::vector<uint8_t>& serviceData,
                               EntrySource* data, int64_t expectedSize) {
  if (!output_ || failed_) return false;
  const bool isFile = kind == FileBlock;
  // Only file entries with data, after the first file of a solid archive, and only with a coder
  // that keeps state between entries, continue the solid state.
  const bool solidEntry = isFile && options_.solid && !firstEntry_ && coder_->keepsState() && data;
  // Service blocks are packed by a coder of their own: the state a solid archive carries from
  // file to file stays untouched by them.
  std::unique_ptr<EntryCoder> serviceCoder;
  if (!isFile) serviceCoder = MakeEntryCoder(options_);
  EntryCoder* coder = isFile ? coder_.get() : serviceCoder.get();
  if (coder == nullptr) return false;

  std::string narrow = entry.name;
  // Without a narrow name, one is made from the wide name with each non-ASCII character replaced
  // by '_'.
  if (narrow.empty())
    for (char16_t c : entry.wideName) narrow += c < 0x80 ? char(c) : '_';
  uint16_t nameFlags = 0;
  std::vector<uint8_t> nameField =
      isFile ? EncodeNameField(narrow, entry.wideName, entry.nameForm, &nameFlags)
             : std::vector<uint8_t>(narrow.begin(), narrow.end());

  const TimeStamp times[4] = {entry.modified, entry.created, entry.accessed, entry.archived};
  std::vector<uint8_t> extTimes;
  if (options_.extendedTimes) extTimes = EncodeExtendedTimes(times);
  // The layout is fixed before any data is read: an expected size within 64 KiB of 4 GiB, or more,
  // gets the 64-bit size fields.
  const bool large = entry.largeSizes || expectedSize >= int64_t(0xFFFFFFFF) - 0x10000;
  // Entry data is encrypted whenever there is a password; the data of service blocks only when
  // the headers are encrypted too, since a reader without the password passes it over.
  const bool encryptData = !options_.password.empty() && data != nullptr && (isFile || options_.encryptHeaders);
  std::vector<uint8_t> salt = entry.salt;
  // A salt already given in the entry is kept when it has 8 bytes; otherwise one is made only when
  // saltEntries is set.
  if (encryptData && options_.saltEntries && salt.size() != 8) {
    salt.resize(8);
    // failed_ makes every later writeEntry or addRawBlock return false at once, and makes finish
    // skip the end block.
    if (!MakeSalt(salt.data())) return failed_ = true, false;
  }

  uint16_t flags = uint16_t(HasDataSize | nameFlags | entry.extraFlags);
  if (entry.directory) flags |= DictionaryMask;
  if (solidEntry) flags |= EntrySolid;
  if (large) flags |= LargeSizes;
  if (salt.size() == 8) flags |= HasSalt;
  if (encryptData) flags |= EntryEncrypted;
  if (!extTimes.empty()) flags |= ExtendedTimes;

  std::vector<uint8_t> head = NewHeader();
  head.push_back(kind);
  Put16(head, flags);
  Put16(head, 0);  // header size, set below
  Put32(head, 0);  // packSize
  Put32(head, 0);  // unpackSize
  head.push_back(entry.hostOs);
  Put32(head, 0);  // dataCrc
  Put32(head, EntryDosTime(entry.modified));
  // The unpack version of an encrypted entry also selects its key form.
  head.push_back(entry.directory ? UnpackVersion29 : encryptData ? options_.keyForm : coder->unpackVersion());
  head.push_back(entry.directory ? MethodStore : coder->method());
  Put16(head, uint32_t(nameField.size()));
  // Directories from hosts up to HostWindows always carry attribute bit 0x10.
  Put32(head, entry.directory && entry.hostOs <= HostWindows ? (entry.attributes | 0x10) : entry.attributes);
  if (large) {
    Put32(head, 0);
    Put32(head, 0);
  }
  head.insert(head.end(), nameField.begin(), nameField.end());
  if (!isFile) head.insert(head.end(), serviceData.begin(), serviceData.end());
  if (flags & HasSalt) head.insert(head.end(), salt.begin(), salt.end());
  head.insert(head.end(), extTimes.begin(), extTimes.end());
  // The header size must fit the 16-bit field written at offset 5.
  if (head.size() > 0xFFFF) return false;
  Set16(head, 5, uint32_t(head.size()));

  // A header starts a new volume when it and a byte of its data would not fit before the end
  // block of this one.
  if (splitVolumes() && blocksInVolume_ > 0 && !keepWhole_ &&
      output_->position() + storedHeaderSize(head.size()) + storedHeaderSize(BlockHeadSize) + (data ? 1 : 0) >
          options_.volumeSize &&
      !startNextVolume(false))
    return failed_ = true, false;

  // The previous entry's part state is replaced by this entry's first part.
  part_ = EntryPart();
  part_.head = head;
  part_.headPos = output_->position();
  blockOffsets_.push_back(part_.headPos);
  blocksInVolume_++;
  // Written with zero sizes and CRC; it is rewritten at headPos after the data.
  if (!writeHeader(part_.head, part_.salt, -1)) return failed_ = true, false;

  PackedDataSink sink(*this);
  EncryptingSink encryptingSink(sink);
  if (encryptData && !encryptingSink.start(options_.password.c_str(), (flags & HasSalt) ? salt.data() : nullptr,
                                           options_.keyForm))
    return failed_ = true, false;
  ByteSink& packedOut = encryptData ? static_cast<ByteSink&>(encryptingSink) : sink;
  uint32_t crc = 0xFFFFFFFFu;
  int64_t unpacked = 0;
  if (data) {
    // A solid run's state goes on into the file entries that follow this one.
    int64_t runBytesLeft = expectedSize;
    // In a solid archive the coder is told the bytes of every file still to come when that is
    // more: with expectedSize 100 and 5000 bytes to come, runBytesLeft is 5000.
    if (isFile && options_.solid && fileBytesToCome_ > uint64_t(std::max<int64_t>(expectedSize, 0)))
      runBytesLeft = int64_t(std::min<uint64_t>(fileBytesToCome_, uint64_t(INT64_MAX)));
    coder->begin(solidEntry, expectedSize, runBytesLeft);
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
      int64_t n = data->read(buffer.data(), buffer.size());
      if (n < 0) return failed_ = true, false;
      if (n == 0) break;
      crc = UpdateCrc32(crc, buffer.data(), size_t(n));
      unpacked += n;
      coder->put(buffer.data(), size_t(n), packedOut);
    }
    coder->finish(packedOut);
    if (encryptData) encryptingSink.finish();
    // Checked only after both finish calls, so a failure while writing the final padding is caught
    // too.
    if (sink.failed) return failed_ = true, false;
    if (isFile) {
      firstEntry_ = false;
      // Clamped at zero in case the files were larger than announced.
      fileBytesToCome_ -= std::min(fileBytesToCome_, uint64_t(unpacked));
      progress_.done += uint64_t(unpacked);
      progress_.coded(0);
    }
  }
  if (!large && (sink.count > int64_t(0xFFFFFFFF) || unpacked >= int64_t(0xFFFFFFFF)))
    return failed_ = true, false;  // the size guess that decided the header layout was wrong

  // The last part carries the CRC of the unpacked data; every part the entry's unpacked size.
  std::vector<uint8_t>& last = part_.head;
  // part_.count covers only the last part; earlier parts received theirs in splitEntry.
  Set32(last, 7, uint32_t(part_.count));
  Set32(last, 16, ~crc);
  if (large) Set32(last, 32, uint32_t(uint64_t(part_.count) >> 32));
  finishedParts_.push_back(FinishedPart{output_.get(), part_});
  bool ok = true;
  // Every part, including those in earlier volumes still held open, gets the entry's total
  // unpacked size and a new check value, and is rewritten where it was first written.
  for (FinishedPart& done : finishedParts_) {
    std::vector<uint8_t>& h = done.part.head;
    Set32(h, 11, uint32_t(unpacked));
    if (large) Set32(h, 36, uint32_t(uint64_t(unpacked) >> 32));
    Set16(h, 0, HeaderCheckValue(h.data(), h.size()));
    if (!writeHeaderTo(*done.out, h, done.part.salt, done.part.headPos)) ok = false;
  }
  finishedParts_.clear();
  // Held volumes are closed only after their headers have been patched.
  for (std::unique_ptr<WriterOutput>& held : heldOutputs_)
    if (!held->close()) ok = false;
  heldOutputs_.clear();
  if (!ok) return failed_ = true, false;

  if (isFile) {
    // Each attachment is written once, as a service block right after the first file entry with a
    // matching narrow name. The recursive call is not a file entry, so it does not look at
    // attachments again.
    for (Attachment& a : attachments_) {
      if (a.used || a.entryName != narrow) continue;
      a.used = true;
      NewEntry block;
      block.name = a.blockName;
      block.nameForm = NameForm::Narrow;
      block.attributes = 0;
      MemorySource blockData(a.data.data(), a.data.size());
      if (!writeEntry(ServiceBlock, block, a.serviceData, &blockData, int64_t(a.data.size()))) return false;
    }
  }
  return true;
}

bool ArchiveWriter::addBytes(const NewEntry& entry, const void* data, size_t size) {
  MemorySource source(data, size);
  return writeEntry(FileBlock, entry, {}, &source, int64_t(size));
}

bool ArchiveWriter::addStream(const NewEntry& entry, EntrySource& source, int64_t expectedSize) {
  return writeEntry(FileBlock, entry, {}, &source, expectedSize);
}

bool ArchiveWriter::addDirectory(const NewEntry& entry) {
  NewEntry folder = entry;
  folder.directory = true;
  // A directory has no data source, so it gets no packed data and is stored with MethodStore.
  return writeEntry(FileBlock, folder, {}, nullptr, 0);
}

bool ArchiveWriter::addService(const std::string& name, const std::vector<uint8_t>& serviceData,
                               const void* data, size_t size, uint16_t extraFlags, uint32_t subFlags) {
  NewEntry entry;
  entry.name = name;
  entry.nameForm = NameForm::Narrow;
  entry.attributes = subFlags;
  entry.extraFlags = extraFlags;
  MemorySource source(data, size);
  // The archive comment stays whole in the volume it starts in: an installer reads it as its
  // script before its dialog appears, from the first part alone, and must not have to ask for
  // the next part (or call the script damaged when that part is missing). That volume grows past
  // the volume size by what the comment needs.
  keepWhole_ = name == "CMT";
  const bool ok = writeEntry(ServiceBlock, entry, serviceData, &source, int64_t(size));
  keepWhole_ = false;
  return ok;
}

bool ArchiveWriter::addService(const std::string& name, const std::vector<uint8_t>& serviceData,
                               EntrySource& source, int64_t expectedSize) {
  NewEntry entry;
  entry.name = name;
  entry.nameForm = NameForm::Narrow;
  entry.attributes = 0;
  return writeEntry(ServiceBlock, entry, serviceData, &source, expectedSize);
}

void ArchiveWriter::attachService(const std::string& entryName, const std::string& blockName,
                                  const std::vector<uint8_t>& serviceData, const std::vector<uint8_t>& data) {
  Attachment a;
  a.entryName = entryName;
  a.blockName = blockName;
  a.serviceData = serviceData;
  a.data = data;
  attachments_.push_back(a);
}

std::vector<std::string> ArchiveWriter::unusedAttachments() const {
  std::vector<std::string> names;
  for (const Attachment& a : attachments_)
    if (!a.used) names.push_back(a.entryName);
  return names;
}

// Raw bytes are written as given, without a volume-size check and without a later patch.
bool ArchiveWriter::addRawBlock(const std::vector<uint8_t>& bytes) {
  if (!output_ || failed_) return false;
  blockOffsets_.push_back(output_->position());
  blocksInVolume_++;
  return output_->write(bytes.data(), bytes.size());
}

// Seven bytes: check value, kind, flags and size; only its check value is computed here.
bool ArchiveWriter::writeEndBlock(uint16_t endFlags) {
  std::vector<uint8_t> head = NewHeader();
  head.push_back(EndBlock);
  Put16(head, endFlags);
  Put16(head, BlockHeadSize);
  Set16(head, 0, HeaderCheckValue(head.data(), head.size()));
  blockOffsets_.push_back(output_->position());
  std::vector<uint8_t> salt;
  return writeHeader(head, salt, -1);
}

bool ArchiveWriter::finish(uint16_t endFlags) {
  if (!output_) return false;
  // After a failure the end block is skipped, but the output is still closed.
  bool ok = !failed_ && writeEndBlock(endFlags);
  if (!output_->close()) ok = false;
  output_.reset();
  // Held outputs from an unfinished split are closed here, and the results of those closes are
  // ignored.
  for (std::unique_ptr<WriterOutput>& held : heldOutputs_) held->close();
  heldOutputs_.clear();
  return ok;
}

}  // namespace qiz
