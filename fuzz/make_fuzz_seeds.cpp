// Writes the seed corpus of every fuzz target, made by our own writer and compressors:
//   make_fuzz_seeds <folder>   creates <folder>/<target>/seed-NN files
// The seeds are small and cover each reader's main paths, so that a short run already starts
// from valid input and mutates from there.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/filter_programs.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "ui/message_table.h"

namespace qiz {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends everything a coder emits to `bytes`, so packed streams are built in memory.
class VectorSink final : public ByteSink {
 public:
  void put(const uint8_t* data, size_t size) override { bytes.insert(bytes.end(), data, data + size); }
  Bytes bytes;
};

// One target's seed folder, root/target/. Files are named seed-00, seed-01 and so on in the order
// add is called. mkdir results are not checked, so an existing folder is reused.
class SeedFolder {
 public:
  SeedFolder(const std::string& root, const std::string& target) : path_(root + "/" + target + "/") {
    mkdir(root.c_str(), 0755);
    mkdir(path_.c_str(), 0755);
  }
  void add(const Bytes& bytes) {
    char name[32];
    // count_ is padded to at least two digits: 7 gives "seed-07", and 123 gives "seed-123".
    snprintf(name, sizeof name, "seed-%02d", count_++);
    FILE* f = fopen((path_ + name).c_str(), "wb");
    // If the file cannot be opened, no seed is written, but its number is already used up.
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  void add(const std::string& text) { add(Bytes(text.begin(), text.end())); }

 private:
  std::string path_;
  int count_ = 0;
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Sample contents: prose, a run, x86-like code with call and jump opcodes, 3-channel samples.
std::vector<Bytes> Samples() {
  // The order matters: Archives and VolumeSeeds pick samples by index (0 prose, 1 run, 2 code, 3
  // pixels).
  std::vector<Bytes> samples;
  std::string prose;
  for (int i = 0; i < 40; i++) prose += "The installer unpacks " + std::to_string(i * 37) + " files into the folder.\r\n";
  samples.push_back(Text(prose));
  samples.push_back(Bytes(3000, 'z'));
  Bytes code;
  for (uint32_t i = 0; i < 4000; i++) {
    // Every 7th byte is 0xE8, and otherwise every 11th is 0xE9. i=11 gives 0xE9, but i=77 gives
    // 0xE8 because 7 is tested first.
    code.push_back(i % 7 == 0 ? 0xE8 : i % 11 == 0 ? 0xE9 : uint8_t(i * 13));
  }
  samples.push_back(code);
  Bytes pixels;
  // Three interleaved channels rising slowly: i=0 gives 0, i=1 gives 60, i=30 gives 1. The largest
  // value is 120+99=219, so nothing wraps.
  for (uint32_t i = 0; i < 3000; i++) pixels.push_back(uint8_t((i % 3) * 60 + i / 30));
  samples.push_back(pixels);
  samples.push_back(Text("x"));
  return samples;
}

// One entry through a coder, or two entries of a solid run.
Bytes Pack(EntryCoder& coder, const Bytes& data, bool solid) {
  VectorSink sink;
  // The same coder is used twice in DecoderSeeds, first with solid false and then true, so the
  // second stream is meant to follow the first in one solid run.
  coder.begin(solid, int64_t(data.size()), int64_t(data.size()));
  coder.put(data.data(), data.size(), sink);
  coder.finish(sink);
  return sink.bytes;
}

// The decoder targets' header: flags, declared size, split position.
Bytes StreamSeed(uint8_t flags, size_t declared, const Bytes& first, const Bytes& second = {}) {
  // This is the layout RunDecoder reads. Byte 0 holds the flags, bytes 1..3 the declared size, and
  // bytes 4..5 the low 16 bits of first.size() as the split. A declared size of 3000 gives B8 0B
  // 00.
  Bytes seed = {flags, uint8_t(declared), uint8_t(declared >> 8), uint8_t(declared >> 16),
                uint8_t(first.size()), uint8_t(first.size() >> 8)};
  // Bit 1 is set only when a second stream follows, so the target splits exactly at the end of the
  // first.
  if (!second.empty()) seed[0] |= 2;
  seed.insert(seed.end(), first.begin(), first.end());
  seed.insert(seed.end(), second.begin(), second.end());
  return seed;
}

void DecoderSeeds(const std::string& root) {
  std::vector<Bytes> samples = Samples();
  SeedFolder lz(root, "lz_decoder_fuzz");
  SeedFolder ppm(root, "ppm_decoder_fuzz");
  for (int level : {1, 3, 5}) {
    for (const Bytes& s : samples) {
      std::unique_ptr<EntryCoder> coder = MakeLzEntryCoder(level);
      Bytes first = Pack(*coder, s, false);
      Bytes second = Pack(*coder, s, true);
      // Level 5 seeds set bit 0, which selects version 36 in the target. Only level 3 seeds carry
      // the solid second entry.
      lz.add(StreamSeed(level == 5 ? 1 : 0, s.size(), first, level == 3 ? second : Bytes()));
    }
  }
  for (int level : {1, 4}) {
    for (const Bytes& s : samples) {
      std::unique_ptr<EntryCoder> coder = MakePpmEntryCoder(level);
      Bytes first = Pack(*coder, s, false);
      Bytes second = Pack(*coder, s, true);
      ppm.add(StreamSeed(0, s.size(), first, second));
      // Level 1 PPM streams are also given to the LZ target with bit 2 set, which marks the first
      // block as PPM there.
      if (level == 1) lz.add(StreamSeed(4, s.size(), first));
    }
  }
}

void FilterSeeds(const std::string& root) {
  SeedFolder vm(root, "filter_vm_fuzz");
  for (FilterKind kind : {FilterKind::E8, FilterKind::E8E9, FilterKind::Delta}) {
    const Bytes& program = FilterProgram(kind);
    // Kinds whose program is empty are skipped.
    if (program.empty()) continue;
    // Registers: r0 = channels for delta, r4 = block length, r6 = bytes written before.
    Bytes seed(29, 0);
    seed[1] = 3;
    seed[17] = 0x00;
    seed[18] = 0x10;  // r4 = 0x1000
    Bytes run = seed;
    run.insert(run.end(), program.begin(), program.end());
    vm.add(run);  // recognised and run natively
    Bytes changed = run;
    // The target recomputes the check byte before preparing, so the altered program is still
    // accepted.
    changed.back() ^= 1;  // no longer the standard program: interpreted
    vm.add(changed);
  }
  // Native standard filters with a data block.
  for (uint8_t kind = 1; kind < 8; kind++) {
    Bytes seed(29, 0);
    // Bit 0 runs a standard filter natively. The kind byte 1..7 follows the header, and the target
    // reduces it mod 8. The 0x200-byte block puts 0xE8 at every fifth byte.
    seed[0] = 1;
    seed[1] = 3;
    seed[17] = 0x00;
    seed[18] = 0x02;  // r4 = 0x200
    seed.push_back(kind);
    for (int i = 0; i < 0x200; i++) seed.push_back(uint8_t(i % 5 == 0 ? 0xE8 : i));
    vm.add(seed);
  }
}

// A NewEntry with only its name set.
NewEntry File(const std::string& name) {
  NewEntry e;
  e.name = name;
  return e;
}

// Archives of every kind the writer makes; `patch` may change the result.
std::vector<Bytes> Archives(bool includeEncrypted) {
  std::vector<Bytes> archives;
  std::vector<Bytes> samples = Samples();
  struct Variant {
    int level;
    bool ppm;
    bool solid;
    bool encrypt;
    bool encryptHeaders;
  } variants[] = {
      {0, false, false, false, false}, {3, false, false, false, false}, {5, false, true, false, false},
      {2, true, true, false, false},   {0, false, false, true, false},  {3, false, true, true, true},
  };
  for (const Variant& v : variants) {
    // Without encryption, the two variants that set encrypt are dropped, leaving four archives
    // instead of six.
    if ((v.encrypt || v.encryptHeaders) && !includeEncrypted) continue;
    PackOptions options;
    options.level = v.level;
    options.method = v.ppm ? PackMethod::Ppm : PackMethod::Lz;
    options.solid = v.solid;
    if (v.encrypt) options.password = "fuzz";
    options.encryptHeaders = v.encryptHeaders;
    Bytes bytes;
    {
      ArchiveWriter writer(options, OpenMemoryOutput(bytes));
      writer.begin();
      writer.addDirectory(File("folder"));
      writer.addBytes(File("folder\\prose.txt"), samples[0].data(), samples[0].size());
      // The ANSI name is empty and the name lies only in the wide form, with non-ASCII characters.
      NewEntry wide = File("");
      wide.wideName = u"folder\\n\u00e4me-\u4e2d.bin";
      writer.addBytes(wide, samples[2].data(), samples[2].size());
      NewEntry large = File("large.dat");
      large.largeSizes = true;
      writer.addBytes(large, samples[1].data(), samples[1].size());
      // A name that climbs above the destination, for the extract target's containment check.
      writer.addBytes(File("..\\climb.txt"), "up", 2);
      writer.finish();
    }
    archives.push_back(bytes);
  }
  return archives;
}

// An archive whose comment carries an installer script.
Bytes ArchiveWithComment(const std::string& root, const std::string& comment) {
  // PackOptions takes the comment as a file path. The text therefore goes through a temporary file
  // in root, which is removed afterwards.
  std::string commentPath = root + "/comment.txt";
  FILE* f = fopen(commentPath.c_str(), "wb");
  if (f) {
    fwrite(comment.data(), 1, comment.size(), f);
    fclose(f);
  }
  PackOptions options;
  options.commentFile = commentPath;
  Bytes bytes;
  {
    ArchiveWriter writer(options, OpenMemoryOutput(bytes));
    writer.begin();
    writer.addBytes(File("setup.txt"), "run me", 6);
    writer.finish();
  }
  remove(commentPath.c_str());
  return bytes;
}

// Installer scripts used both as archive comments and as script_fuzz seeds.
const char* const Scripts[] = {
    (";Installer script of the example\r\n"
    "Path=Program Files\\Example\r\nSavePath\r\nSetup=setup.exe /quiet\r\nPresetup=pre.bat arg\r\n"
    "Silent=1\r\nOverwrite=1\r\nTitle=Example installer\r\n"
    "Text\r\n{\r\nWelcome to the <b>example</b>.\r\n\r\nPress Install.\r\n}\r\n"
    "License=License\r\n{\r\n<html><body>Terms</body></html>\r\n}\r\n"),
    ("TempMode=Unpack to a temporary folder?\\nIt goes away,Question\r\nSetup=\"readme file.txt\"\r\n"
    "Shortcut=D, \"setup.txt\", \"Example\", \"The example\", \"Example link\"\r\n"
    "Shortcut=P, \"%TEMP%\\x.exe\", , , \"Link\"\r\nDelete=*.txt\r\nDelete=sub\r\n"),
    ("Path=.\\here\r\nPath=%SystemDrive%\\x\r\nSilent=2\r\nOverwrite=2\r\nTempMode\r\n"
    "Title=\"quoted, with comma\"\r\nLicense\r\n{\r\nline one   \r\n}\r\n"),
};

void ArchiveSeeds(const std::string& root) {
  SeedFolder reader(root, "archive_reader_fuzz");
  SeedFolder extract(root, "archive_extract_fuzz");
  // The reader target also gets encrypted archives; their password "fuzz" is the one RunArchive
  // supplies.
  for (const Bytes& a : Archives(true)) reader.add(a);
  for (const Bytes& a : Archives(false)) extract.add(a);
  for (const char* script : Scripts) {
    Bytes a = ArchiveWithComment(root, script);
    reader.add(a);
    extract.add(a);
  }
}

// Plain archives whose main header announces encrypted headers: the target encrypts the rest.
void EncryptedSeeds(const std::string& root) {
  SeedFolder encrypted(root, "encrypted_archive_fuzz");
  for (const Bytes& plain : Archives(false)) {
    Bytes a = plain;
    // The main header follows the 7-byte marker. Its bytes 3..4 hold the flags, 5..6 the size, and
    // 0..1 the check value. That value is recomputed over the header after the flag is set.
    const size_t main = 7;  // the main header follows the marker
    if (a.size() < main + 7) continue;
    uint16_t flags = uint16_t(a[main + 3] | a[main + 4] << 8);
    flags |= MainEncryptedHeaders;
    a[main + 3] = uint8_t(flags);
    a[main + 4] = uint8_t(flags >> 8);
    const size_t size = size_t(a[main + 5] | a[main + 6] << 8);
    uint16_t check = HeaderCheckValue(a.data() + main, size);
    a[main] = uint8_t(check);
    a[main + 1] = uint8_t(check >> 8);
    encrypted.add(a);
  }
}

// Collects the volumes after the first in memory, in order.
class MemoryVolumes final : public VolumeOutputs {
 public:
  // Each volume gets its own heap Bytes, so its address stays fixed while parts grows.
  std::unique_ptr<WriterOutput> openNext() override {
    parts.push_back(std::make_unique<Bytes>());
    return OpenMemoryOutput(*parts.back());
  }
  std::vector<std::unique_ptr<Bytes>> parts;
};

// Sets of 2 and 3 volumes, stored, packed and solid, with encrypted entries and headers, in both
// naming schemes, laid out as the volume target reads them: flags, the lengths of all volumes
// but the last, the volumes.
void VolumeSeeds(const std::string& root) {
  SeedFolder seeds(root, "volume_set_fuzz");
  std::vector<Bytes> samples = Samples();
  struct Variant {
    int level;
    bool solid;
    bool encrypt;
    bool encryptHeaders;
    bool oldNaming;
  } variants[] = {
      {0, false, false, false, false}, {3, true, false, false, false}, {2, false, true, false, false},
      {3, true, true, true, false},    {0, false, false, false, true},
  };
  for (const Variant& v : variants) {
    for (size_t wanted : {2, 3}) {
      PackOptions options;
      options.level = v.level;
      options.method = PackMethod::Lz;
      options.solid = v.solid;
      if (v.encrypt) options.password = "fuzz";
      options.encryptHeaders = v.encryptHeaders;
      options.newNumbering = !v.oldNaming;
      auto write = [&](MemoryVolumes* volumes) {
        Bytes first;
        ArchiveWriter writer(options, OpenMemoryOutput(first));
        if (volumes) writer.setVolumeOutputs(volumes);
        writer.begin();
        writer.addBytes(File("prose.txt"), samples[0].data(), samples[0].size());
        writer.addDirectory(File("folder"));
        writer.addBytes(File("folder\\code.bin"), samples[2].data(), samples[2].size());
        writer.addBytes(File("pixels.raw"), samples[3].data(), samples[3].size());
        writer.finish();
        return first;
      };
      // A first pass without volumes measures the whole archive. With a whole of 9000 bytes and
      // wanted 3, volumes are 3000+200=3200 bytes.
      const size_t whole = write(nullptr).size();
      options.volumeSize = int64_t(whole / wanted + 200);
      MemoryVolumes following;
      Bytes first = write(&following);
      std::vector<const Bytes*> set = {&first};
      for (const auto& part : following.parts) set.push_back(part.get());
      // The flag byte stores the count minus 2 in bits 0..1, so only sets of 2 to 5 volumes fit.
      // Bit 2 marks wanted 3, and bit 3 marks the old naming.
      if (set.size() < 2 || set.size() > 5) continue;
      Bytes seed = {uint8_t((set.size() - 2) | (wanted == 3 ? 4 : 0) | (v.oldNaming ? 8 : 0))};
      // The lengths of all volumes but the last, each as its low 16 bits, little endian.
      for (size_t i = 0; i + 1 < set.size(); i++) {
        seed.push_back(uint8_t(set[i]->size()));
        seed.push_back(uint8_t(set[i]->size() >> 8));
      }
      for (const Bytes* part : set) seed.insert(seed.end(), part->begin(), part->end());
      seeds.add(seed);
    }
  }
}

void TextSeeds(const std::string& root) {
  SeedFolder script(root, "script_fuzz");
  for (const char* s : Scripts) script.add(std::string(s));

  SeedFolder messages(root, "message_block_fuzz");
  // An entry is the key as 8 hex digits, then ="text" and CRLF. For example, key 0x12345678 gives
  // 12345678="..." followed by CRLF.
  auto entry = [](uint32_t key, const std::string& text) {
    char hex[16];
    snprintf(hex, sizeof hex, "%08x", unsigned(key));
    return std::string(hex) + "=\"" + text + "\"\r\n";
  };
  const std::string marker = "***messages***\r\n";
  messages.add(marker + entry(MessageKey('s', nullptr, BuiltInMessage(MsgClose)), "Schlie\\xdfen") +
               entry(MessageKey('s', nullptr, BuiltInMessage(MsgFileHeaderCorrupt)), "Kopf von \\\"%s\\\" defekt\\n") +
               entry(MessageKey('$', "LTR", "LTR"), "RTL"));
  // The second seed adds %d %s %n specifiers, a form feed between entries, and the escapes \t, \r
  // and \\.
  messages.add(marker + entry(MessageKey('s', nullptr, BuiltInMessage(MsgCrcFailed)), "%d %s %n") + "\f" +
               entry(0x12345678, "\\t\\r\\\\"));

  SeedFolder html(root, "html_text_fuzz");
  // Full HTML with head, style, paragraphs, br and an entity.
  html.add(std::string("<html><head><style>p{}</style></head><body><p>One</p>two<br>three &amp; four</body></html>"));
  html.add(std::string("Plain text\r\n\r\n\r\nwith  blanks   and\nlone line feeds\r\n"));
  // Unbalanced closing tags, self-closing br, entities and a trailing '<'.
  html.add(std::string("</b> short <br><br/></p>&nbsp;&#65;<"));
}

}  // namespace
}  // namespace qiz

// Exits with 2 unless exactly one folder is given. Each generator creates its targets' subfolders
// under that folder, and ArchiveSeeds briefly writes comment.txt there too.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  qiz::DecoderSeeds(root);
  qiz::FilterSeeds(root);
  qiz::ArchiveSeeds(root);
  qiz::EncryptedSeeds(root);
  qiz::VolumeSeeds(root);
  qiz::TextSeeds(root);
  return 0;
}
