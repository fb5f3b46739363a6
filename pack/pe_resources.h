// The resource section of a Windows program image (the self-extractor stub), read into a tree
// and written back: the tool brands the stub on any platform, without the system's resource
// functions. The image is untrusted input (the user names the stub file): every offset, size
// and count is checked against the image before it is used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qiz {

// Standard resource types used by the branding.
enum ResourceType : uint16_t {
  ResourceBitmap = 2,
  ResourceIcon = 3,
  ResourceGroupIcon = 14,
  ResourceVersion = 16,
  ResourceManifest = 24,
};

// Entries of all directories together: a stub has a few dozen; more means a damaged or foreign
// file.
constexpr size_t MaxResourceEntries = 4096;
// The images this handles: the stub is about 150 KB; 16 MB leaves room for any real program.
constexpr size_t MaxPeImageSize = 16 * 1024 * 1024;

// A directory key: a number, or a name (UTF-16 units).
struct ResourceKey {
  bool named = false;
  uint16_t id = 0;
  std::u16string name;

  static ResourceKey Id(uint16_t id);
  bool operator==(const ResourceKey& other) const;
};

// One language's data of a resource.
struct ResourceData {
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> bytes;
};

struct ResourceEntry {
  ResourceKey key;
  std::vector<ResourceData> languages;
};

struct ResourceTypeEntries {
  ResourceKey key;
  std::vector<ResourceEntry> entries;
};

// The whole tree: type, then name, then language, as the image stores it.
struct ResourceTree {
  std::vector<ResourceTypeEntries> types;

  // The entries of a type, or null.
  ResourceTypeEntries* findType(const ResourceKey& type);
  const ResourceTypeEntries* findType(const ResourceKey& type) const;
  // The first language's data of an entry, or null.
  const ResourceData* find(const ResourceKey& type, const ResourceKey& name) const;
  // Replaces all languages of the entry with one (added, keeping the number order, if absent).
  void set(const ResourceKey& type, const ResourceKey& name, uint16_t language, std::vector<uint8_t> bytes);
  // Removes the entry; false if there was none.
  bool remove(const ResourceKey& type, const ResourceKey& name);
};

// Reads the resource tree of `image`. False with `error` set when the image is not a Windows
// program image, has no resource section, or the tree points outside it or loops.
bool ReadPeResources(const std::vector<uint8_t>& image, ResourceTree* tree, std::string* error);

// Replaces the resource section of `image` with `tree`, laid out anew: the sections behind it
// (only relocations are allowed there) move, and the image size, the resource and relocation
// directories and the checksum follow. A signed image is refused (its signature would no longer
// match; sign after branding). On failure `image` is unchanged.
bool WritePeResources(std::vector<uint8_t>& image, const ResourceTree& tree, std::string* error);

// The image checksum as the loader computes it, the checksum field itself counted as zero.
// `checksumOffset` is that field's position.
uint32_t PeChecksum(const std::vector<uint8_t>& image, size_t checksumOffset);

// The position of the checksum field of `image`, or 0 if it is not a Windows program image.
size_t PeChecksumOffset(const std::vector<uint8_t>& image);

}  // namespace qiz
