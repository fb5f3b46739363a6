/*
 * Turns the publisher's options into Windows resources and writes them into the stub image.
 * AddVersionInfo and SetExecutionLevel check command-line values into a StubBranding.
 * ApplyStubBranding then reads the image's resource tree and replaces the requested resources. It
 * writes the tree into a copy and swaps that copy in only once every step has succeeded. The
 * builders work on little-endian byte vectors through the Get, Append and Put helpers.
 */
#include "pack/stub_branding.h"

#include <cstdio>
#include <cstring>

#include "pack/pe_resources.h"
#include "platform/text.h"

namespace qiz {

namespace {

// The version information strings a publisher may set.
const char* const VersionKeys[] = {"ProductName",     "ProductVersion",  "FileVersion",     "CompanyName",
                                   "FileDescription", "LegalCopyright", "OriginalFilename"};
const char* const ExecutionLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// Little-endian reads that index without bounds checks: callers establish the length before each
// use.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return uint32_t(Get16(b, at)) | uint32_t(Get16(b, at + 2)) << 16; }
void Append16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Append32(std::vector<uint8_t>& b, uint32_t v) {
  Append16(b, v & 0xFFFF);
  Append16(b, v >> 16);
}
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// Reads a whole file of at most MaxBrandingFileSize bytes.
bool ReadBrandingFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return Fail(error, "cannot read " + path);
  // One byte more than the limit is requested, so a larger file shows up as n above the limit
  // without asking for the file size: a 300 KB file fills all 262145 bytes and is refused.
  out->assign(MaxBrandingFileSize + 1, 0);
  const size_t n = fread(out->data(), 1, out->size(), f);
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) return Fail(error, "cannot read " + path);
  if (n > MaxBrandingFileSize) return Fail(error, path + " is larger than " + std::to_string(MaxBrandingFileSize) + " bytes");
  out->resize(n);
  return true;
}

// The UTF-16 units of UTF-8 `text`, without a terminator.
std::u16string Utf16(const std::string& text) {
  // A UTF-8 sequence never yields more UTF-16 units than it has bytes, so the size plus one leaves
  // room for the terminator.
  std::vector<WideChar> wide(text.size() + 1);
  Utf8ToWide(text.c_str(), wide.data(), wide.size());
  // Because it is built from a zero-terminated buffer, the result stops at the first zero unit;
  // AddVersionInfo refuses values holding a zero byte for that reason.
  return std::u16string(wide.data());
}

// "1.2.3.4" as two 32-bit halves; missing or unreadable parts are 0, each part at most 65535.
void VersionNumbers(const std::string& text, uint32_t* high, uint32_t* low) {
  uint32_t parts[4] = {};
  const char* p = text.c_str();
  // Parts are read while digits follow, and a part not followed by a dot ends the scan. "1.2"
  // gives parts 1, 2, 0, 0, so high is 0x00010002 and low is 0; "7.x" stops at the x and gives
  // only 7.
  for (int k = 0; k < 4 && *p >= '0' && *p <= '9'; k++) {
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
      v = v * 10 + uint32_t(*p - '0');
      // Clamping keeps each part within 16 bits, so shifting it into a half cannot spill into its
      // neighbour; "70000" becomes 65535.
      if (v > 0xFFFF) v = 0xFFFF;
    }
    parts[k] = v;
    if (*p != '.') break;
    p++;
  }
  *high = parts[0] << 16 | parts[1];
  *low = parts[2] << 16 | parts[3];
}

// One block of the version resource: length, value length, type, key, padding to 4 bytes, the
// value, padding, then the children. `valueLength` counts bytes for binary values and UTF-16
// units for text ones, as the format has it.
std::vector<uint8_t> VersionBlock(const std::u16string& key, const std::vector<uint8_t>& value, uint32_t valueLength,
                                  bool text, const std::vector<uint8_t>& children) {
  std::vector<uint8_t> b;
  Append16(b, 0);
  Append16(b, valueLength);
  Append16(b, text ? 1 : 0);
  for (char16_t c : key) Append16(b, c);
  Append16(b, 0);
  while (b.size() % 4 != 0) b.push_back(0);
  b.insert(b.end(), value.begin(), value.end());
  while (b.size() % 4 != 0) b.push_back(0);
  b.insert(b.end(), children.begin(), children.end());
  // For key FileVersion with value "1.0", the 6 header bytes plus 24 for the 12 key units make 30,
  // padded to 32. The 8 value bytes then give 40, so the length is 40 and the value length is 4
  // units.
  Put16(b, 0, uint32_t(b.size()));
  return b;
}

}  // namespace

bool AddVersionInfo(StubBranding* branding, const std::string& keyValue, std::string* error) {
  // Only the first '=' splits, so a value may itself contain '='.
  const size_t equals = keyValue.find('=');
  if (equals == std::string::npos) return Fail(error, "--version-info takes KEY=VALUE");
  const std::string key = keyValue.substr(0, equals), value = keyValue.substr(equals + 1);
  bool known = false;
  for (const char* k : VersionKeys) known = known || key == k;
  if (!known) {
    std::string list;
    for (const char* k : VersionKeys) list += std::string(list.empty() ? "" : ", ") + k;
    return Fail(error, "unknown version information key '" + key + "' (known: " + list + ")");
  }
  // The length is counted in UTF-16 units after conversion, not in UTF-8 bytes. A zero byte is
  // refused first, because the conversion would stop there and undercount.
  if (value.find('\0') != std::string::npos || Utf16(value).size() > MaxVersionValueLength)
    return Fail(error, "the value of " + key + " is longer than " + std::to_string(MaxVersionValueLength) + " characters");
  // Keys stay unique and keep their command-line order, which becomes the order of the string
  // table VersionResource writes.
  for (const auto& kv : branding->versionInfo)
    if (kv.first == key) return Fail(error, "--version-info " + key + " is given twice");
  branding->versionInfo.emplace_back(key, value);
  return true;
}

bool SetExecutionLevel(StubBranding* branding, const std::string& level, std::string* error) {
  // The match is exact and case-sensitive; the stored text is later written verbatim into the
  // manifest.
  for (const char* l : ExecutionLevels) {
    if (level == l) {
      branding->executionLevel = level;
      return true;
    }
  }
  return Fail(error, "--execution-level takes asInvoker, highestAvailable or requireAdministrator");
}

bool IconResourcesFromFile(const std::vector<uint8_t>& file, uint16_t firstId, IconResources* out, std::string* error) {
  // The icon file: a 6-byte header (0, type 1, count), 16-byte entries, then the images, each a
  // bitmap header or a PNG picture. The group resource repeats the entries with a 2-byte id in
  // place of the 4-byte file offset.
  if (file.size() < 6 || Get16(file, 0) != 0 || Get16(file, 2) != 1) return Fail(error, "not an icon file");
  const uint32_t count = Get16(file, 4);
  if (count == 0) return Fail(error, "the icon file holds no image");
  if (count > MaxIconImages) return Fail(error, "the icon file holds more than " + std::to_string(MaxIconImages) + " images");
  if (file.size() < 6 + 16 * size_t(count)) return Fail(error, "the icon file is cut short");
  out->images.clear();
  out->group.clear();
  Append16(out->group, 0);
  Append16(out->group, 1);
  Append16(out->group, count);
  for (uint32_t i = 0; i < count; i++) {
    const size_t e = 6 + 16 * size_t(i);
    // Within an entry, offset 8 holds the image's byte count and offset 12 its place in the file.
    const uint32_t size = Get32(file, e + 8), offset = Get32(file, e + 12);
    // Comparing size with the room left after offset avoids the overflow that offset plus size
    // could cause; the minimum of 8 keeps the 4-byte reads below inside the image.
    if (offset > file.size() || size > file.size() - offset || size < 8) return Fail(error, "an image of the icon file lies outside it");
    const bool png = memcmp(&file[offset], "\x89PNG", 4) == 0;
    const uint32_t headerSize = Get32(file, offset);
    if (!png && (headerSize != 40 || size < 40)) return Fail(error, "an image of the icon file is neither a bitmap nor PNG");
    // The first 12 bytes of the entry are copied and a 2-byte id replaces the file offset, giving
    // the 14-byte group entry that ApplyStubBranding walks when it removes old images.
    out->group.insert(out->group.end(), file.begin() + e, file.begin() + e + 12);
    Append16(out->group, uint32_t(firstId + i));
    out->images.emplace_back(file.begin() + offset, file.begin() + offset + size);
  }
  return true;
}

bool BitmapResourceFromFile(const std::vector<uint8_t>& file, std::vector<uint8_t>* out, std::string* error) {
  // The minimum is 14 bytes of file header plus the smallest info header, 40 bytes.
  if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') return Fail(error, "not a bitmap file");
  const uint32_t bitsAt = Get32(file, 10), headerSize = Get32(file, 14);
  if (headerSize != 40 && headerSize != 108 && headerSize != 124) return Fail(error, "not a bitmap file of a known version");
  if (14 + size_t(headerSize) > file.size()) return Fail(error, "the bitmap file is cut short");
  const int32_t width = int32_t(Get32(file, 18)), height = int32_t(Get32(file, 22));
  const uint32_t planes = Get16(file, 26), bits = Get16(file, 28), compression = Get32(file, 30);
  const uint32_t used = Get32(file, 46);
  // A negative height marks rows stored top-down, so heights down to -4096 are allowed; the width
  // has no such form.
  if (width <= 0 || height == 0 || width > 4096 || height > 4096 || height < -4096 || planes != 1)
    return Fail(error, "the bitmap's size is not usable");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail(error, "the bitmap's colour depth is not usable");
  // Uncompressed, run-length coded (8 or 4 bits) or bit fields; not the PNG or JPEG forms.
  if (compression > 3 || (compression == 1 && bits != 8) || (compression == 2 && bits != 4))
    return Fail(error, "the bitmap's compression is not usable");
  // The colour count may not exceed what the depth can index; above 8 bits, a table of up to 256
  // entries is still accepted.
  if (used > (bits <= 8 ? (1u << bits) : 256u)) return Fail(error, "the bitmap's colour table is damaged");
  // A zero count means a full table for depths up to 8 bits and none above: 8 bits give 256
  // entries, or 1024 bytes.
  size_t palette = size_t(used != 0 ? used : (bits <= 8 ? 1u << bits : 0)) * 4;
  if (compression == 3 && headerSize == 40) palette += 12;  // the three masks follow the header
  const size_t tableEnd = 14 + headerSize + palette;
  // The pixels must start after the table, and at least one byte of them must exist.
  if (tableEnd > file.size() || bitsAt < tableEnd || bitsAt >= file.size()) return Fail(error, "the bitmap file is cut short");
  if (compression == 0 || compression == 3) {
    // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, rounded up to 96, so the stride
    // is 12 bytes. Run-length data has no fixed size, so only these two forms are measured.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : height);
    if (stride * rows > file.size() - bitsAt) return Fail(error, "the bitmap file is cut short");
  }
  out->assign(file.begin() + 14, file.begin() + tableEnd);
  out->insert(out->end(), file.begin() + bitsAt, file.end());
  return true;
}

std::vector<uint8_t> VersionResource(const std::vector<std::pair<std::string, std::string>>& strings) {
  std::string fileVersion, productVersion;
  for (const auto& kv : strings) {
    if (kv.first == "FileVersion") fileVersion = kv.second;
    if (kv.first == "ProductVersion") productVersion = kv.second;
  }
  // Without ProductVersion the product numbers repeat the file numbers; with neither given, all
  // four halves are 0.
  if (productVersion.empty()) productVersion = fileVersion;
  std::vector<uint8_t> fixed;
  uint32_t fileHigh, fileLow, productHigh, productLow;
  VersionNumbers(fileVersion, &fileHigh, &fileLow);
  VersionNumbers(productVersion, &productHigh, &productLow);
  Append32(fixed, 0xFEEF04BD);  // signature
  Append32(fixed, 0x00010000);  // structure version 1.0
  Append32(fixed, fileHigh);
  Append32(fixed, fileLow);
  Append32(fixed, productHigh);
  Append32(fixed, productLow);
  Append32(fixed, 0x3F);     // flags mask
  Append32(fixed, 0);        // flags
  Append32(fixed, 0x40004);  // for 32-bit Windows NT
  Append32(fixed, 1);        // an application
  Append32(fixed, 0);
  Append32(fixed, 0);  // no date
  Append32(fixed, 0);

  std::vector<uint8_t> table;
  for (const auto& kv : strings) {
    std::vector<uint8_t> value;
    // The value length counts UTF-16 units including the terminator: "1.0" gives 4.
    const std::u16string text = Utf16(kv.second);
    for (char16_t c : text) Append16(value, c);
    Append16(value, 0);
    std::vector<uint8_t> s = VersionBlock(Utf16(kv.first), value, uint32_t(text.size() + 1), true, {});
    while (s.size() % 4 != 0) s.push_back(0);
    table.insert(table.end(), s.begin(), s.end());
  }
  // English (United States), UTF-16: the language of the stub's own texts.
  std::vector<uint8_t> stringTable = VersionBlock(u"040904B0", {}, 0, true, table);
  std::vector<uint8_t> stringInfo = VersionBlock(u"StringFileInfo", {}, 0, true, stringTable);
  std::vector<uint8_t> translation;
  Append16(translation, StubLanguage);
  // The Translation value pairs the language with code page 1200, UTF-16, in 4 bytes.
  Append16(translation, 1200);
  std::vector<uint8_t> var = VersionBlock(u"Translation", translation, 4, false, {});
  std::vector<uint8_t> varInfo = VersionBlock(u"VarFileInfo", {}, 0, true, var);
  while (stringInfo.size() % 4 != 0) stringInfo.push_back(0);
  std::vector<uint8_t> children = stringInfo;
  children.insert(children.end(), varInfo.begin(), varInfo.end());
  // The root is a binary block whose value is the 52-byte fixed record of 13 words built above.
  return VersionBlock(u"VS_VERSION_INFO", fixed, uint32_t(fixed.size()), false, children);
}

bool ManifestWithLevel(const std::vector<uint8_t>& manifest, const std::string& level, std::vector<uint8_t>* out) {
  std::string text(manifest.begin(), manifest.end());
  const size_t element = text.find("<requestedExecutionLevel");
  if (element != std::string::npos) {
    const size_t end = text.find('>', element);
    const size_t attribute = text.find("level=\"", element);
    // The attribute must lie inside that element's tag; otherwise the manifest is refused rather
    // than changing another element.
    if (end == std::string::npos || attribute == std::string::npos || attribute > end) return false;
    const size_t valueAt = attribute + 7, valueEnd = text.find('"', valueAt);
    if (valueEnd == std::string::npos || valueEnd > end) return false;
    // Only the text between the quotes changes: level="asInvoker" becomes
    // level="requireAdministrator", and everything around it is kept.
    text.replace(valueAt, valueEnd - valueAt, level);
  } else {
    // The stub's own manifest declares no level (Windows then decides by its installer
    // heuristics); a chosen one is added as its own element.
    const size_t close = text.rfind("</assembly>");
    // The new element goes just before the last closing tag, so it stays inside the assembly
    // element.
    if (close == std::string::npos) return false;
    text.insert(close, "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
                       "    <security><requestedPrivileges>\n"
                       "      <requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>\n"
                       "    </requestedPrivileges></security>\n"
                       "  </trustInfo>\n");
  }
  out->assign(text.begin(), text.end());
  return true;
}

bool ApplyStubBranding(std::vector<uint8_t>& module, const StubBranding& branding, std::string* error) {
  // Without branding the module is left as it was read, and its resources are not even parsed.
  if (branding.empty()) return true;
  ResourceTree tree;
  std::string problem;
  if (!ReadPeResources(module, &tree, &problem)) return Fail(error, "the self-extractor module: " + problem);
  const ResourceKey iconType = ResourceKey::Id(ResourceIcon), groupType = ResourceKey::Id(ResourceGroupIcon);

  if (!branding.iconFile.empty()) {
    std::vector<uint8_t> file;
    if (!ReadBrandingFile(branding.iconFile, &file, error)) return false;
    // The images of the stub's icon group go with it; the new ones take ids from 1.
    const ResourceData* old = tree.find(groupType, ResourceKey::Id(StubIconGroupId));
    if (old != nullptr && old->bytes.size() >= 6) {
      const std::vector<uint8_t> group = old->bytes;
      const uint32_t count = Get16(group, 4);
      // Each 14-byte entry of the old group carries its image id at offset 12; the loop stops at
      // the group's end even when its count claims more entries.
      for (uint32_t i = 0; i < count && 6 + 14 * size_t(i) + 14 <= group.size(); i++)
        tree.remove(iconType, ResourceKey::Id(Get16(group, 6 + 14 * size_t(i) + 12)));
    }
    // New ids start one above the highest numeric icon id still present, so they do not collide
    // with other groups' icons: remaining ids 1 to 3 give a firstId of 4.
    uint16_t firstId = 1;
    if (const ResourceTypeEntries* icons = tree.findType(iconType)) {
      for (const auto& e : icons->entries)
        if (!e.key.named && e.key.id >= firstId) firstId = uint16_t(e.key.id + 1);
    }
    IconResources icon;
    if (!IconResourcesFromFile(file, firstId, &icon, &problem)) return Fail(error, branding.iconFile + ": " + problem);
    if (size_t(firstId) + icon.images.size() > 0xFFFF) return Fail(error, "the module has too many icons");
    for (size_t i = 0; i < icon.images.size(); i++)
      tree.set(iconType, ResourceKey::Id(uint16_t(firstId + i)), StubLanguage, std::move(icon.images[i]));
    tree.set(groupType, ResourceKey::Id(StubIconGroupId), StubLanguage, std::move(icon.group));
  }
  if (!branding.bitmapFile.empty()) {
    std::vector<uint8_t> file, bitmap;
    if (!ReadBrandingFile(branding.bitmapFile, &file, error)) return false;
    if (!BitmapResourceFromFile(file, &bitmap, &problem)) return Fail(error, branding.bitmapFile + ": " + problem);
    tree.set(ResourceKey::Id(ResourceBitmap), ResourceKey::Id(StubBitmapId), StubLanguage, std::move(bitmap));
  }
  if (!branding.versionInfo.empty()) {
    tree.set(ResourceKey::Id(ResourceVersion), ResourceKey::Id(StubVersionId), StubLanguage,
             VersionResource(branding.versionInfo));
  }
  if (!branding.executionLevel.empty()) {
    const ResourceData* manifest = tree.find(ResourceKey::Id(ResourceManifest), ResourceKey::Id(StubManifestId));
    std::vector<uint8_t> changed;
    // This fails both when the stub has no manifest resource and when ManifestWithLevel cannot
    // place the level in it.
    if (manifest == nullptr || !ManifestWithLevel(manifest->bytes, branding.executionLevel, &changed))
      return Fail(error, "the self-extractor module has no manifest to set the execution level in");
    tree.set(ResourceKey::Id(ResourceManifest), ResourceKey::Id(StubManifestId), StubLanguage, std::move(changed));
  }
  // Resources are written into a copy, so a failure in writing or in the size check leaves
  // `module` as it was.
  std::vector<uint8_t> branded = module;
  if (!WritePeResources(branded, tree, &problem)) return Fail(error, "the self-extractor module: " + problem);
  if (branded.size() > MaxBrandedModuleSize)
    return Fail(error, "the branded self-extractor module would be " + std::to_string(branded.size()) +
                           " bytes, more than the " + std::to_string(MaxBrandedModuleSize) + " it may have");
  module.swap(branded);
  return true;
}

}  // namespace qiz
