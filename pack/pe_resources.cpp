/*
 * Reads and rewrites the resource section of a Windows PE image. ParseLayout checks the headers
 * and collects the section table; ResourceSection picks the section that begins at the resource
 * directory's address; TreeReader walks its three directory levels into a ResourceTree, which
 * callers edit with set and remove, which keep keys in KeyLess order. WritePeResources parses the
 * image again, lays the tree out with LayOutTree, puts it in place of the old section's bytes, and
 * moves any .reloc sections behind it together with their directory entries. It then fixes the
 * sizes in the headers and the checksum.
 */
#include "pack/pe_resources.h"

#include <algorithm>
#include <cstring>

namespace qiz {

namespace {

constexpr uint32_t DirectoryResources = 2;
constexpr uint32_t DirectorySecurity = 4;
constexpr uint32_t SectionHeaderSize = 40;
constexpr uint32_t SectionInitialisedData = 0x40;
// The levels of the tree: type, name, language; the third level holds the data entries.
constexpr int TreeLevels = 3;
// Name strings are at most this many UTF-16 units (the length field is 16 bits).
constexpr size_t MaxNameLength = 0xFFFF;

// Little-endian reads and writes with no bounds check: the caller must already know that `at` plus
// the field's width lies inside the vector.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return uint32_t(Get16(b, at)) | uint32_t(Get16(b, at + 2)) << 16; }
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
// Rounds up to a multiple of `alignment`, for example AlignUp(1000, 512) = 1511 / 512 * 512 =
// 1024; a value that is already aligned stays the same.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Sets the message and returns false, so that a check can end with `return Fail(...)`; `error`
// must not be null.
bool Fail(std::string* error, const char* text) {
  *error = text;
  return false;
}

// The name has a ninth byte so that an 8-character section name is still terminated for strcmp;
// headerAt is the offset of the section's 40-byte header and is used to patch its fields in the
// new image.
struct Section {
  char name[9] = {};
  uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawPointer = 0, characteristics = 0;
  size_t headerAt = 0;
};

// The header fields of an image this code reads or changes, checked against the image size.
struct PeLayout {
  size_t optionalAt = 0, directoryAt = 0, checksumAt = 0;
  uint32_t directoryCount = 0, sectionAlignment = 0, fileAlignment = 0;
  std::vector<Section> sections;

  // An index at or past the clamped directory count reads as 0, which callers treat as an absent
  // directory.
  uint32_t directoryRva(const std::vector<uint8_t>& b, uint32_t i) const {
    return i < directoryCount ? Get32(b, directoryAt + 8 * i) : 0;
  }
  uint32_t directorySize(const std::vector<uint8_t>& b, uint32_t i) const {
    return i < directoryCount ? Get32(b, directoryAt + 8 * i + 4) : 0;
  }
};

bool ParseLayout(const std::vector<uint8_t>& b, PeLayout* pe, std::string* error) {
  if (b.size() > MaxPeImageSize) return Fail(error, "the module is larger than any self-extractor module");
  if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return Fail(error, "the module is not a Windows program image");
  // The PE header's offset is at 0x3C of the DOS header; b.size() is at least 64 here, so
  // `b.size() - 24` cannot wrap, and the check ensures that the signature and the 20-byte file
  // header fit.
  const uint32_t peAt = Get32(b, 0x3C);
  if (peAt > b.size() - 24 || memcmp(&b[peAt], "PE\0\0", 4) != 0)
    return Fail(error, "the module is not a Windows program image");
  const uint32_t sectionCount = Get16(b, peAt + 6);
  const uint32_t optionalSize = Get16(b, peAt + 20);
  pe->optionalAt = peAt + 24;
  // 96 bytes cover every optional-header field used below (alignments at 32 and 36, image size at
  // 56, checksum at 64).
  if (optionalSize < 96 || pe->optionalAt + optionalSize > b.size())
    return Fail(error, "the module's headers are damaged");
  const uint16_t magic = Get16(b, pe->optionalAt);
  uint32_t countAt;
  // The magic number gives PE32 (0x10B) or PE32+ (0x20B), and that decides where the directory
  // count sits.
  if (magic == 0x10B) {
    countAt = 92;
  } else if (magic == 0x20B) {
    countAt = 108;
  } else {
    return Fail(error, "the module is not a Windows program image");
  }
  if (countAt + 4 > optionalSize) return Fail(error, "the module's headers are damaged");
  pe->sectionAlignment = Get32(b, pe->optionalAt + 32);
  pe->fileAlignment = Get32(b, pe->optionalAt + 36);
  pe->checksumAt = pe->optionalAt + 64;
  pe->directoryAt = pe->optionalAt + countAt + 4;
  // The count is clamped to the entries that fit in the optional header: with optionalSize 224 and
  // countAt 92, (224 - 96) / 8 = 16 entries at most.
  pe->directoryCount = std::min<uint32_t>(Get32(b, pe->optionalAt + countAt), (optionalSize - countAt - 4) / 8);
  // Alignments are powers of two from 512 bytes (file) to 64 KB, as the loader requires.
  auto alignmentValid = [](uint32_t a) { return a >= 512 && a <= 0x10000 && (a & (a - 1)) == 0; };
  if (!alignmentValid(pe->fileAlignment) || !alignmentValid(pe->sectionAlignment) ||
      pe->fileAlignment > pe->sectionAlignment)
    return Fail(error, "the module's headers are damaged");
  const size_t tableAt = pe->optionalAt + optionalSize;
  if (sectionCount == 0 || sectionCount > 96 || tableAt + size_t(sectionCount) * SectionHeaderSize > b.size())
    return Fail(error, "the module's section table is damaged");
  pe->sections.clear();
  for (uint32_t i = 0; i < sectionCount; i++) {
    Section s;
    s.headerAt = tableAt + i * SectionHeaderSize;
    memcpy(s.name, &b[s.headerAt], 8);
    s.virtualSize = Get32(b, s.headerAt + 8);
    s.virtualAddress = Get32(b, s.headerAt + 12);
    s.rawSize = Get32(b, s.headerAt + 16);
    s.rawPointer = Get32(b, s.headerAt + 20);
    s.characteristics = Get32(b, s.headerAt + 36);
    // The bounds are checked by subtraction so that a large pointer plus size cannot wrap past the
    // image size.
    if (s.rawSize != 0 && (s.rawPointer > b.size() || s.rawSize > b.size() - s.rawPointer))
      return Fail(error, "a section of the module lies outside the file");
    // Raw data must start after the section table: WritePeResources copies everything below the
    // resource section's raw start as it is and patches the headers in that copy.
    if (s.rawSize != 0 && s.rawPointer < tableAt + size_t(sectionCount) * SectionHeaderSize)
      return Fail(error, "a section of the module overlaps its headers");
    pe->sections.push_back(s);
  }
  return true;
}

// The section holding the resource directory; it must start there, as linkers lay it out.
const Section* ResourceSection(const std::vector<uint8_t>& b, const PeLayout& pe, std::string* error) {
  // Index 2 is the resource directory of the PE data directories.
  const uint32_t rva = pe.directoryRva(b, DirectoryResources);
  if (rva == 0 || pe.directorySize(b, DirectoryResources) == 0) {
    Fail(error, "the module has no resource section");
    return nullptr;
  }
  for (const Section& s : pe.sections) {
    // Only the start address is compared; a section without raw bytes cannot hold the tree.
    if (s.virtualAddress == rva && s.rawSize != 0) return &s;
  }
  Fail(error, "the module's resource directory does not start a section");
  return nullptr;
}

// Reads the directories of one section's raw bytes (`base` is the section's first byte in the
// image, `size` its raw size, `rva` its address).
class TreeReader {
 public:
  // Keeps a reference to the image, which must outlive the reader; all offsets it reads are
  // relative to the section's first raw byte.
  TreeReader(const std::vector<uint8_t>& image, const Section& s)
      : b_(image), base_(s.rawPointer), size_(s.rawSize), rva_(s.virtualAddress) {}

  // Descends type, then name, then language directories, keeping each list in image order;
  // languages must be numbered, since a language key goes into a 16-bit id.
  bool readType(ResourceTree* tree, std::string* error) {
    std::vector<std::pair<ResourceKey, uint32_t>> types;
    if (!readDirectory(0, 0, &types, error)) return false;
    for (auto& [key, at] : types) {
      ResourceTypeEntries type;
      type.key = key;
      std::vector<std::pair<ResourceKey, uint32_t>> names;
      if (!readDirectory(at, 1, &names, error)) return false;
      for (auto& [nameKey, nameAt] : names) {
        ResourceEntry entry;
        entry.key = nameKey;
        std::vector<std::pair<ResourceKey, uint32_t>> languages;
        if (!readDirectory(nameAt, 2, &languages, error)) return false;
        for (auto& [languageKey, dataAt] : languages) {
          ResourceData data;
          if (languageKey.named) return Fail(error, "the module's resource tree is damaged");
          data.language = languageKey.id;
          if (!readData(dataAt, &data, error)) return false;
          entry.languages.push_back(std::move(data));
        }
        type.entries.push_back(std::move(entry));
      }
      tree->types.push_back(std::move(type));
    }
    return true;
  }

 private:
  // The entries of the directory at `at` (level 0 to 2): key and the offset they point at.
  bool readDirectory(uint32_t at, int level, std::vector<std::pair<ResourceKey, uint32_t>>* out, std::string* error) {
    // Written as a subtraction so that a huge offset cannot wrap; a directory header is 16 bytes,
    // with the named and numbered entry counts at 12 and 14.
    if (at > size_ || size_ - at < 16) return Fail(error, "the module's resource tree is damaged");
    const uint32_t count = uint32_t(Get16(b_, base_ + at + 12)) + Get16(b_, base_ + at + 14);
    // The count is summed over every directory read so far, so a tree whose directories point back
    // at the same directory still stops at MaxResourceEntries.
    entries_ += count;
    if (entries_ > MaxResourceEntries) return Fail(error, "the module's resource tree has too many entries");
    if ((size_ - at - 16) / 8 < count) return Fail(error, "the module's resource tree is damaged");
    for (uint32_t i = 0; i < count; i++) {
      const size_t e = base_ + at + 16 + 8 * i;
      const uint32_t name = Get32(b_, e), target = Get32(b_, e + 4);
      ResourceKey key;
      // A set high bit makes the low 31 bits an offset from the section start to a length-prefixed
      // UTF-16 name; otherwise the value is the id itself.
      if (name & 0x80000000u) {
        if (!readName(name & 0x7FFFFFFFu, &key.name, error)) return false;
        key.named = true;
      } else {
        if (name > 0xFFFF) return Fail(error, "the module's resource tree is damaged");
        key.id = uint16_t(name);
      }
      // Levels 0 and 1 point at directories, level 2 at data entries: the fixed depth means a
      // damaged tree cannot make the reader loop.
      const bool directory = (target & 0x80000000u) != 0;
      // Levels 0 and 1 need the high bit on the target (a subdirectory), level 2 needs it clear (a
      // data entry).
      if (directory != (level < TreeLevels - 1)) return Fail(error, "the module's resource tree is damaged");
      out->emplace_back(std::move(key), target & 0x7FFFFFFFu);
    }
    return true;
  }

  // A name is a 16-bit unit count followed by that many units: a length of 3 needs 8 bytes from
  // `at`.
  bool readName(uint32_t at, std::u16string* name, std::string* error) {
    if (at > size_ || size_ - at < 2) return Fail(error, "the module's resource tree is damaged");
    const uint32_t length = Get16(b_, base_ + at);
    if ((size_ - at - 2) / 2 < length) return Fail(error, "the module's resource tree is damaged");
    name->clear();
    for (uint32_t k = 0; k < length; k++) name->push_back(char16_t(Get16(b_, base_ + at + 2 + 2 * k)));
    return true;
  }

  // A data entry holds the data's RVA, its length and its code page; the RVA becomes a file offset
  // through the section's own address, e.g. rva 0x5120 in a section at 0x5000 whose raw data
  // starts at 0x3000 reads from 0x3120.
  bool readData(uint32_t at, ResourceData* data, std::string* error) {
    if (at > size_ || size_ - at < 16) return Fail(error, "the module's resource tree is damaged");
    const uint32_t rva = Get32(b_, base_ + at), length = Get32(b_, base_ + at + 4);
    data->codePage = Get32(b_, base_ + at + 8);
    // The data lies within the section.
    if (rva < rva_ || rva - rva_ > size_ || length > size_ - (rva - rva_))
      return Fail(error, "a resource of the module lies outside its section");
    // Data of real trees do not overlap, so together they are no larger than the section; more
    // means entries pointing at the same bytes again and again.
    copied_ += length;
    // The running total of copied bytes caps the work at the section's raw size.
    if (copied_ > size_) return Fail(error, "the module's resource tree is damaged");
    const size_t from = base_ + (rva - rva_);
    data->bytes.assign(b_.begin() + from, b_.begin() + from + length);
    return true;
  }

  const std::vector<uint8_t>& b_;
  const size_t base_;
  const uint32_t size_, rva_;
  size_t entries_ = 0;  // in all directories read so far
  uint64_t copied_ = 0;  // data bytes copied so far
};

// Among named keys this always returns false, so upper_bound in set places a new named key after
// every existing named one, and all named keys stay ahead of the numbered ones.
bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
  // Named entries come first, in the order the image had them; numbered ones by number.
  if (a.named != b.named) return a.named;
  return !a.named && a.id < b.id;
}

// Lays out `tree` as a section at address `rva`: the directories (breadth first), the data
// entries, the name strings, then the data, each piece aligned to 8 bytes.
std::vector<uint8_t> LayOutTree(const ResourceTree& tree, uint32_t rva) {
  struct Directory {
    std::vector<const ResourceKey*> keys;
    size_t at = 0;
  };
  // A directory is a 16-byte header plus 8 bytes per entry: a root with 2 types takes 32 bytes.
  auto directorySize = [](size_t entries) { return 16 + 8 * entries; };
  size_t directories = directorySize(tree.types.size());
  size_t dataEntries = 0;
  for (const auto& t : tree.types) {
    directories += directorySize(t.entries.size());
    for (const auto& e : t.entries) {
      directories += directorySize(e.languages.size());
      dataEntries += e.languages.size();
    }
  }
  size_t strings = 0;
  for (const auto& t : tree.types) {
    // Each name string takes a 2-byte length and 2 bytes per unit; only type and name keys can be
    // named.
    if (t.key.named) strings += 2 + 2 * t.key.name.size();
    for (const auto& e : t.entries)
      if (e.key.named) strings += 2 + 2 * e.key.name.size();
  }
  const size_t entriesAt = directories;
  const size_t stringsAt = entriesAt + 16 * dataEntries;
  // Directories and 16-byte data entries keep an 8-byte multiple, but strings are multiples of 2,
  // so the data start is rounded up.
  size_t dataAt = AlignUp(uint32_t(stringsAt + strings), 8);
  size_t total = dataAt;
  // The total repeats exactly the alignment steps that the writing loop below takes, so every
  // write stays inside `out`.
  for (const auto& t : tree.types)
    for (const auto& e : t.entries)
      for (const auto& d : e.languages) total = AlignUp(uint32_t(total + d.bytes.size()), 8);

  // Zero-filled, so padding and the directory header fields left unset (characteristics, time
  // stamp) are zero.
  std::vector<uint8_t> out(total, 0);
  size_t nextDirectory = 0, nextEntry = entriesAt, nextString = stringsAt, nextData = dataAt;
  // Strings are appended in the order keys are put (every type key first, then the name keys),
  // inside the space counted above.
  auto putKey = [&](size_t at, const ResourceKey& key) {
    if (!key.named) {
      Put32(out, at, key.id);
      return;
    }
    Put32(out, at, 0x80000000u | uint32_t(nextString));
    Put16(out, nextString, uint32_t(key.name.size()));
    for (size_t k = 0; k < key.name.size(); k++) Put16(out, nextString + 2 + 2 * k, key.name[k]);
    nextString += 2 + 2 * key.name.size();
  };
  // Counts are written as named then numbered, which matches the entry order only when the named
  // entries come first in each list, as KeyLess keeps them.
  auto putDirectoryHeader = [&](size_t at, size_t named, size_t numbered) {
    Put16(out, at + 8, 4);  // version 4.0, as the resource compilers write it
    Put16(out, at + 12, uint32_t(named));
    Put16(out, at + 14, uint32_t(numbered));
  };
  auto countNamed = [](const auto& list) {
    return size_t(std::count_if(list.begin(), list.end(), [](const auto& x) { return x.key.named; }));
  };

  // Root, then every type's directory, then every name's directory.
  const size_t rootAt = nextDirectory;
  nextDirectory += directorySize(tree.types.size());
  putDirectoryHeader(rootAt, countNamed(tree.types), tree.types.size() - countNamed(tree.types));
  std::vector<size_t> typeAt(tree.types.size());
  for (size_t t = 0; t < tree.types.size(); t++) {
    typeAt[t] = nextDirectory;
    nextDirectory += directorySize(tree.types[t].entries.size());
    putKey(rootAt + 16 + 8 * t, tree.types[t].key);
    // A set high bit marks the target as a subdirectory, as readDirectory expects at levels 0 and
    // 1.
    Put32(out, rootAt + 16 + 8 * t + 4, 0x80000000u | uint32_t(typeAt[t]));
    const auto& entries = tree.types[t].entries;
    putDirectoryHeader(typeAt[t], countNamed(entries), entries.size() - countNamed(entries));
  }
  for (size_t t = 0; t < tree.types.size(); t++) {
    const auto& entries = tree.types[t].entries;
    for (size_t n = 0; n < entries.size(); n++) {
      const size_t nameAt = nextDirectory;
      nextDirectory += directorySize(entries[n].languages.size());
      putKey(typeAt[t] + 16 + 8 * n, entries[n].key);
      Put32(out, typeAt[t] + 16 + 8 * n + 4, 0x80000000u | uint32_t(nameAt));
      // Language directories have no named entries, since readType rejects them.
      putDirectoryHeader(nameAt, 0, entries[n].languages.size());
      for (size_t l = 0; l < entries[n].languages.size(); l++) {
        const ResourceData& d = entries[n].languages[l];
        Put32(out, nameAt + 16 + 8 * l, d.language);
        Put32(out, nameAt + 16 + 8 * l + 4, uint32_t(nextEntry));
        // Data entries hold RVAs; the section is placed at `rva`, so an offset in `out` adds to it
        // directly.
        Put32(out, nextEntry, rva + uint32_t(nextData));
        Put32(out, nextEntry + 4, uint32_t(d.bytes.size()));
        Put32(out, nextEntry + 8, d.codePage);
        nextEntry += 16;
        if (!d.bytes.empty()) memcpy(&out[nextData], d.bytes.data(), d.bytes.size());
        nextData = AlignUp(uint32_t(nextData + d.bytes.size()), 8);
      }
    }
  }
  return out;
}

}  // namespace

ResourceKey ResourceKey::Id(uint16_t id) {
  ResourceKey key;
  key.id = id;
  return key;
}

// Names are compared only for named keys, so a named key's unused id does not matter.
bool ResourceKey::operator==(const ResourceKey& other) const {
  return named == other.named && (named ? name == other.name : id == other.id);
}

ResourceTypeEntries* ResourceTree::findType(const ResourceKey& type) {
  for (auto& t : types)
    if (t.key == type) return &t;
  return nullptr;
}

const ResourceTypeEntries* ResourceTree::findType(const ResourceKey& type) const {
  for (const auto& t : types)
    if (t.key == type) return &t;
  return nullptr;
}

// Returns the first language of the entry; an entry with no languages counts as absent.
const ResourceData* ResourceTree::find(const ResourceKey& type, const ResourceKey& name) const {
  const ResourceTypeEntries* t = findType(type);
  if (t == nullptr) return nullptr;
  for (const auto& e : t->entries)
    if (e.key == name && !e.languages.empty()) return &e.languages.front();
  return nullptr;
}

// A new type is inserted in KeyLess order; an existing name has all of its languages replaced by
// the single new one, so set never adds a second language.
void ResourceTree::set(const ResourceKey& type, const ResourceKey& name, uint16_t language, std::vector<uint8_t> bytes) {
  ResourceTypeEntries* t = findType(type);
  if (t == nullptr) {
    ResourceTypeEntries added;
    added.key = type;
    auto at = std::upper_bound(types.begin(), types.end(), added,
                               [](const auto& a, const auto& b) { return KeyLess(a.key, b.key); });
    t = &*types.insert(at, std::move(added));
  }
  ResourceData data;
  data.language = language;
  data.bytes = std::move(bytes);
  for (auto& e : t->entries) {
    if (e.key == name) {
      e.languages.assign(1, std::move(data));
      return;
    }
  }
  ResourceEntry entry;
  entry.key = name;
  entry.languages.push_back(std::move(data));
  auto at = std::upper_bound(t->entries.begin(), t->entries.end(), entry,
                             [](const auto& a, const auto& b) { return KeyLess(a.key, b.key); });
  t->entries.insert(at, std::move(entry));
}

// Removing the last entry of a type removes the type too; it is looked up again by key because
// only a pointer to it is held.
bool ResourceTree::remove(const ResourceKey& type, const ResourceKey& name) {
  ResourceTypeEntries* t = findType(type);
  if (t == nullptr) return false;
  auto e = std::find_if(t->entries.begin(), t->entries.end(), [&](const ResourceEntry& x) { return x.key == name; });
  if (e == t->entries.end()) return false;
  t->entries.erase(e);
  if (t->entries.empty()) {
    types.erase(std::find_if(types.begin(), types.end(), [&](const auto& x) { return x.key == type; }));
  }
  return true;
}

bool ReadPeResources(const std::vector<uint8_t>& image, ResourceTree* tree, std::string* error) {
  PeLayout pe;
  if (!ParseLayout(image, &pe, error)) return false;
  const Section* rsrc = ResourceSection(image, pe, error);
  if (rsrc == nullptr) return false;
  tree->types.clear();
  TreeReader reader(image, *rsrc);
  return reader.readType(tree, error);
}

// The image is replaced only at the end, so on any failure `image` is left as it was.
bool WritePeResources(std::vector<uint8_t>& image, const ResourceTree& tree, std::string* error) {
  PeLayout pe;
  if (!ParseLayout(image, &pe, error)) return false;
  // Index 4 is the security (certificate) directory; a non-zero size means the image carries a
  // signature that the change would break.
  if (pe.directorySize(image, DirectorySecurity) != 0)
    return Fail(error, "the module is signed; change its resources before signing it");
  const Section* found = ResourceSection(image, pe, error);
  if (found == nullptr) return false;
  const Section rsrc = *found;
  for (const auto& t : tree.types) {
    // Entry counts and name lengths are checked here, since a name's length must fit the 16-bit
    // field that LayOutTree writes.
    if (t.entries.size() > MaxResourceEntries) return Fail(error, "too many resources");
    for (const auto& e : t.entries)
      if (e.key.name.size() > MaxNameLength || t.key.name.size() > MaxNameLength) return Fail(error, "a resource name is too long");
  }
  // The sections behind the resources move; only relocations may be there, which nothing else
  // in the image points into (their directory entry is moved along).
  std::vector<Section> behind;
  // Sections at or below the resource address must end before its raw data; sections above it must
  // be .reloc and start after its raw data.
  for (const Section& s : pe.sections) {
    if (s.virtualAddress <= rsrc.virtualAddress) {
      if (s.virtualAddress != rsrc.virtualAddress && s.rawSize != 0 && s.rawPointer + s.rawSize > rsrc.rawPointer)
        return Fail(error, "the module's sections are not in address order");
      continue;
    }
    if (strcmp(s.name, ".reloc") != 0)
      return Fail(error, "the module has sections other than relocations behind its resources");
    if (s.rawSize != 0 && s.rawPointer < rsrc.rawPointer + rsrc.rawSize)
      return Fail(error, "the module's sections are not in address order");
    behind.push_back(s);
  }
  // The raw end of the furthest section: bytes past it are appended again after the moved
  // sections.
  size_t rawEnd = 0;
  for (const Section& s : pe.sections) rawEnd = std::max<size_t>(rawEnd, size_t(s.rawPointer) + s.rawSize);

  const std::vector<uint8_t> section = LayOutTree(tree, rsrc.virtualAddress);
  if (section.size() > MaxPeImageSize) return Fail(error, "the resources are too large");
  // For example, a section of 0x1234 bytes with a file alignment of 0x200 gets 0x1400 raw bytes.
  const uint32_t newRawSize = AlignUp(uint32_t(section.size()), pe.fileAlignment);

  // Everything below the resource raw data, the headers included, is kept as it is and patched in
  // place below.
  std::vector<uint8_t> out(image.begin(), image.begin() + rsrc.rawPointer);
  out.insert(out.end(), section.begin(), section.end());
  out.resize(size_t(rsrc.rawPointer) + newRawSize, 0);
  // With the resources at 0x6000, a layout of 0x1234 bytes and a section alignment of 0x1000, the
  // next section starts at 0x8000.
  uint32_t nextAddress = AlignUp(rsrc.virtualAddress + uint32_t(section.size()), pe.sectionAlignment);
  // Virtual size (+8) becomes the exact layout size, raw size (+16) the padded one.
  Put32(out, rsrc.headerAt + 8, uint32_t(section.size()));
  Put32(out, rsrc.headerAt + 16, newRawSize);
  for (const Section& s : behind) {
    const uint32_t moved = nextAddress;
    Put32(out, s.headerAt + 12, moved);
    if (s.rawSize != 0) {
      // The raw pointer is the current end of `out`, where the section's bytes are appended next.
      Put32(out, s.headerAt + 20, uint32_t(out.size()));
      out.insert(out.end(), image.begin() + s.rawPointer, image.begin() + s.rawPointer + s.rawSize);
    }
    // Every directory except the security one that points into the moved section (such as base
    // relocations) shifts by the same amount as the section.
    for (uint32_t i = 0; i < pe.directoryCount; i++) {
      const uint32_t rva = pe.directoryRva(image, i);
      if (i != DirectorySecurity && rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize))
        Put32(out, pe.directoryAt + 8 * i, moved + (rva - s.virtualAddress));
    }
    // An empty section still advances by one alignment unit, so the sections keep distinct
    // addresses.
    nextAddress = AlignUp(moved + std::max(s.virtualSize, 1u), pe.sectionAlignment);
  }
  // Bytes behind the last section (none in a stub as built) stay behind it.
  if (rawEnd < image.size()) out.insert(out.end(), image.begin() + rawEnd, image.end());

  // The resource directory keeps its RVA, because the section stays at its address; only its size
  // changes.
  Put32(out, pe.directoryAt + 8 * DirectoryResources + 4, uint32_t(section.size()));
  // SizeOfImage (at +56) is the largest aligned end address over all sections, read back from the
  // patched headers.
  uint32_t imageSize = 0;
  for (const Section& s : pe.sections) {
    const uint32_t address = Get32(out, s.headerAt + 12);
    const uint32_t extent = std::max(Get32(out, s.headerAt + 8), Get32(out, s.headerAt + 16));
    imageSize = std::max(imageSize, AlignUp(address + extent, pe.sectionAlignment));
  }
  Put32(out, pe.optionalAt + 56, imageSize);
  // SizeOfInitializedData (at +8) changes by the difference between the old and new raw sizes.
  if (rsrc.characteristics & SectionInitialisedData) {
    Put32(out, pe.optionalAt + 8, Get32(out, pe.optionalAt + 8) - rsrc.rawSize + newRawSize);
  }
  // The checksum is taken last, over the finished image, skipping its own four bytes.
  Put32(out, pe.checksumAt, PeChecksum(out, pe.checksumAt));
  image.swap(out);
  return true;
}

// Returns 0 when the image cannot be parsed, so callers can tell that there is no checksum field.
size_t PeChecksumOffset(const std::vector<uint8_t>& image) {
  PeLayout pe;
  std::string ignored;
  return ParseLayout(image, &pe, &ignored) ? pe.checksumAt : 0;
}

// Sums the image as little-endian 16-bit words, skipping the two words of the checksum field and
// folding carries back in after each add (0x1FFFE folds to 0xFFFF); an odd last byte counts as a
// low byte. The file length is added at the end.
uint32_t PeChecksum(const std::vector<uint8_t>& image, size_t checksumOffset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) continue;
    uint32_t word = image[i];
    if (i + 1 < image.size()) word |= uint32_t(image[i + 1]) << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum) + uint32_t(image.size());
}

}  // namespace qiz
