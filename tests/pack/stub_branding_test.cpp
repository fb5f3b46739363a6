// The stub's resources rewritten without the system's help: the resource tree read back after
// it is laid out again, the sections behind it moved with their directory entries, the image
// size and checksum; the branding pieces (icon group, bitmap, version block, manifest level)
// and the refusals of damaged or foreign input, each leaving the module as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pack/pe_resources.h"
#include "pack/stub_branding.h"
#include "tests/support/qiz_tool_runner.h"

namespace qiz {
namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian reads. Get32 joins two 16-bit halves, low half first.
uint32_t Get16(const Bytes& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
// Little-endian writes that keep only the low bits of `v`.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// Field positions of the image MakeImage builds (64-bit optional header).
constexpr size_t PeAt = 0x80, OptionalAt = PeAt + 24, DirectoryAt = OptionalAt + 112;
// The section table starts right after the 240-byte optional header, which is the size MakeImage
// writes into the file header.
constexpr size_t SectionTableAt = OptionalAt + 240;
// SizeOfImage sits 56 bytes into a 64-bit optional header.
constexpr size_t SizeOfImageAt = OptionalAt + 56;
constexpr uint32_t FileAlignment = 0x200, SectionAlignment = 0x1000;

// A small 64-bit program image: .text, .rsrc holding `resources` (an empty root directory when
// none), .reloc with recognisable bytes, and the resource and relocation directories set.
Bytes MakeImage(const Bytes& resources = {}, const char* third = ".reloc") {
  // An empty root is a 16-byte directory header whose counts of named and numbered entries are
  // both zero. Only the 16-bit field at offset 8 is set.
  Bytes rsrc = resources;
  if (rsrc.empty()) {
    rsrc.assign(16, 0);
    Put16(rsrc, 8, 4);
  }
  // Raw size rounded up to the file alignment: 16 bytes give 0x200, and 0x201 bytes give 0x400.
  const uint32_t rsrcRaw = (uint32_t(rsrc.size()) + FileAlignment - 1) / FileAlignment * FileAlignment;
  // The headers fill the first 0x400 bytes, which matches the SizeOfHeaders written below. This is
  // why a section whose raw data starts at 0x100 overlaps them.
  Bytes b(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // Offset 0x3C holds the position of the PE signature.
  Put32(b, 0x3C, PeAt);
  memcpy(&b[PeAt], "PE\0\0", 4);
  // Machine x86-64 with three sections. The optional header is 240 bytes: the 64-bit fields plus
  // 16 data directories.
  Put16(b, PeAt + 4, 0x8664);
  Put16(b, PeAt + 6, 3);
  Put16(b, PeAt + 20, 240);
  // PE32+ magic, the 64-bit optional header that the offsets above assume.
  Put16(b, OptionalAt, 0x20B);
  Put32(b, OptionalAt + 32, SectionAlignment);
  Put32(b, OptionalAt + 36, FileAlignment);
  Put32(b, OptionalAt + 60, 0x400);
  // NumberOfRvaAndSizes: all 16 directory slots are present.
  Put32(b, OptionalAt + 108, 16);
  struct S {
    const char* name;
    uint32_t address, size, raw;
  } sections[] = {{".text", 0x1000, 0x200, 0x400}, {".rsrc", 0x2000, uint32_t(rsrc.size()), 0x600},
                  {third, 0x2000 + (uint32_t(rsrc.size()) + 0xFFF) / 0x1000 * 0x1000, 0x30, 0x600 + rsrcRaw}};
  for (int i = 0; i < 3; i++) {
    // Each section header is 40 bytes, with virtual size at 8, address at 12, raw size at 16 and
    // raw pointer at 20.
    const size_t h = SectionTableAt + 40 * size_t(i);
    memcpy(&b[h], sections[i].name, strlen(sections[i].name));
    Put32(b, h + 8, sections[i].size);
    Put32(b, h + 12, sections[i].address);
    // Only .rsrc has a raw size other than 0x200, so .text and the third section each take one
    // file-alignment unit.
    Put32(b, h + 16, i == 1 ? rsrcRaw : 0x200);
    Put32(b, h + 20, sections[i].raw);
    Put32(b, h + 36, 0x40000040);
  }
  // Fills .text from 0x400 to 0x600.
  b.resize(0x600, 0xC3);  // .text
  b.insert(b.end(), rsrc.begin(), rsrc.end());
  // Pads .rsrc to its aligned raw size, so the third section starts at 0x600 + rsrcRaw as its
  // header says.
  b.resize(0x600 + rsrcRaw, 0);
  // A recognisable pattern, so a test can find these bytes again after they have been moved.
  for (int i = 0; i < 0x200; i++) b.push_back(uint8_t(i * 7));  // .reloc
  // Directory slot 2 is the resource directory and slot 5 the relocations. The relocation
  // directory points 8 bytes into the third section, so moving that section must also move the
  // directory entry.
  Put32(b, DirectoryAt + 8 * 2, 0x2000);
  Put32(b, DirectoryAt + 8 * 2 + 4, uint32_t(rsrc.size()));
  Put32(b, DirectoryAt + 8 * 5, sections[2].address + 8);
  Put32(b, DirectoryAt + 8 * 5 + 4, 0x28);
  // The image ends one page after the third section's address: with a 16-byte .rsrc, 0x3000 +
  // 0x1000 = 0x4000.
  Put32(b, SizeOfImageAt, sections[2].address + 0x1000);
  return b;
}

// The checksum the way the loader's description puts it: 16-bit words with end-around carry,
// the checksum field left out, plus the file length.
uint32_t ReferenceChecksum(const Bytes& b, size_t field) {
  // The loop skips both 16-bit halves of the 4-byte checksum field at `field`, and it folds the
  // carry back in after every add so that `sum` stays within 16 bits plus one carry.
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    if (i == field || i == field + 2) continue;
    sum += Get16(b, i);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + uint32_t(b.size());
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A key by name rather than by number.
ResourceKey Named(const std::u16string& name) {
  ResourceKey key;
  key.named = true;
  key.name = name;
  return key;
}

TEST(PeResources, TreeWrittenReadsBackAndTheSectionsBehindMoveAlong) {
  // An image whose resource root is empty.
  Bytes image = MakeImage();
  // The raw bytes of the third section, which are the last 0x200 of the file, kept so they can be
  // compared after they move.
  const Bytes relocations(image.end() - 0x200, image.end());
  ResourceTree tree;
  std::string error;
  ASSERT_TRUE(ReadPeResources(image, &tree, &error)) << error;
  EXPECT_TRUE(tree.types.empty());
  // Big enough to push the relocations two pages further.
  tree.set(ResourceKey::Id(ResourceBitmap), ResourceKey::Id(101), 0x409, Bytes(0x1800, 0x5A));
  tree.set(Named(u"DIALOGS"), Named(u"STARTDLG"), 0x409, Text("start"));
  tree.set(ResourceKey::Id(6), ResourceKey::Id(9), 0x407, Text("strings"));
  // Writes the tree back in place. The section behind .rsrc, the directory entries, the image size
  // and the checksum all change in `image`.
  ASSERT_TRUE(WritePeResources(image, tree, &error)) << error;

  ResourceTree back;
  ASSERT_TRUE(ReadPeResources(image, &back, &error)) << error;
  // Three types, ordered as the next comment states even though they were set in a different
  // order.
  ASSERT_EQ(back.types.size(), 3u);
  EXPECT_TRUE(back.types[0].key.named);  // named entries first, then numbers in order
  EXPECT_EQ(back.types[1].key.id, ResourceBitmap);
  EXPECT_EQ(back.types[2].key.id, 6);
  EXPECT_EQ(back.find(Named(u"DIALOGS"), Named(u"STARTDLG"))->bytes, Text("start"));
  EXPECT_EQ(back.find(ResourceKey::Id(6), ResourceKey::Id(9))->language, 0x407);
  EXPECT_EQ(back.find(ResourceKey::Id(ResourceBitmap), ResourceKey::Id(101))->bytes, Bytes(0x1800, 0x5A));

  // The third section's header: index 2 times 40 bytes.
  const size_t reloc = SectionTableAt + 80;
  const uint32_t rsrcSize = Get32(image, DirectoryAt + 8 * 2 + 4);
  // The .rsrc virtual size equals the new resource directory size.
  EXPECT_EQ(Get32(image, SectionTableAt + 40 + 8), rsrcSize);
  // The relocations go to the first page after .rsrc: a directory of, say, 0x1900 bytes puts them
  // at 0x2000 + 0x2000 = 0x4000.
  EXPECT_EQ(Get32(image, reloc + 12), 0x2000 + (rsrcSize + 0xFFF) / 0x1000 * 0x1000);
  // The relocation directory keeps its offset of 8 into the moved section.
  EXPECT_EQ(Get32(image, DirectoryAt + 8 * 5), Get32(image, reloc + 12) + 8);
  EXPECT_EQ(Get32(image, SizeOfImageAt), Get32(image, reloc + 12) + 0x1000);
  // The moved raw data starts on a file-alignment boundary and ends the file, and it holds the
  // same bytes as before.
  const uint32_t relocAt = Get32(image, reloc + 20);
  EXPECT_EQ(relocAt % FileAlignment, 0u);
  ASSERT_EQ(image.size(), relocAt + 0x200u);
  EXPECT_EQ(Bytes(image.begin() + relocAt, image.end()), relocations);
  // The checksum stored after writing matches the one computed independently above.
  EXPECT_EQ(Get32(image, PeChecksumOffset(image)), ReferenceChecksum(image, PeChecksumOffset(image)));
}

TEST(PeResources, RemovingTheLastEntryOfATypeRemovesTheType) {
  ResourceTree tree;
  tree.set(ResourceKey::Id(3), ResourceKey::Id(1), 0x409, Text("a"));
  tree.set(ResourceKey::Id(3), ResourceKey::Id(2), 0x409, Text("b"));
  // remove reports whether an entry was there. A second removal of the same name returns false,
  // and removing a type's last name drops the type itself.
  EXPECT_TRUE(tree.remove(ResourceKey::Id(3), ResourceKey::Id(1)));
  EXPECT_FALSE(tree.remove(ResourceKey::Id(3), ResourceKey::Id(1)));
  EXPECT_TRUE(tree.remove(ResourceKey::Id(3), ResourceKey::Id(2)));
  EXPECT_TRUE(tree.types.empty());
}

// A resource tree made by hand: root -> one type -> one name -> one language, the data entry
// at 0x48 pointing at `dataRva` for `dataSize` bytes.
Bytes HandTree(uint32_t typeTarget, uint32_t dataRva, uint32_t dataSize) {
  // 0x60 bytes. The root is at 0, the type directory at 0x18, the language directory at 0x30 and
  // the data entry at 0x48. Each directory has one numbered entry, whose count is at offset 14.
  Bytes t(0x60, 0);
  Put16(t, 14, 1);
  // The root's only entry has id 3 and points at `typeTarget`. A set high bit marks a
  // subdirectory, so 0x80000018 leads to the type directory, while a plain 0x18 makes the entry a
  // data entry.
  Put32(t, 16, 3);
  Put32(t, 20, typeTarget);
  Put16(t, 0x18 + 14, 1);
  Put32(t, 0x18 + 16, 1);
  // The name entry has id 1 and leads to the language directory at 0x30.
  Put32(t, 0x18 + 20, 0x80000030);
  Put16(t, 0x30 + 14, 1);
  Put32(t, 0x30 + 16, 0x409);
  // The language entry 0x409 has no high bit, so it points at the data entry at 0x48.
  Put32(t, 0x30 + 20, 0x48);
  Put32(t, 0x48, dataRva);
  Put32(t, 0x4C, dataSize);
  return t;
}

TEST(PeResources, DamagedOrForeignImagesAreRefused) {
  struct Case {
    const char* name;
    Bytes image;
    const char* error;
  };
  // Each image below differs from a good one in a single value: the MZ signature, the resource
  // directory address, the .rsrc raw pointer (set past the end of the file, or into the headers),
  // the file length (cut inside the optional header), or a file alignment that is not a power of
  // two.
  Bytes notMz = MakeImage();
  notMz[0] = 'X';
  Bytes noResources = MakeImage();
  Put32(noResources, DirectoryAt + 16, 0);
  Bytes outside = MakeImage();
  Put32(outside, SectionTableAt + 40 + 20, 0x100000);
  Bytes cut = MakeImage();
  cut.resize(0x100);
  Bytes overHeaders = MakeImage();
  Put32(overHeaders, SectionTableAt + 40 + 20, 0x100);
  Bytes badAlignment = MakeImage();
  Put32(badAlignment, OptionalAt + 36, 0x300);
  // The tree lies at 0x2000 and its section is 0x60 bytes long. Data at 0x2050 of 4 bytes fits
  // inside, but 0x1000 bytes from there run past the end, and 0x1000 lies before the section. A
  // root entry without the high bit, or one pointing 0x7000 bytes in, breaks the tree.
  const Case cases[] = {
      {"not an image", notMz, "not a Windows program image"},
      {"cut short", cut, "headers are damaged"},
      {"no resources", noResources, "no resource section"},
      {"section outside the file", outside, "outside the file"},
      {"section over the headers", overHeaders, "overlaps its headers"},
      {"file alignment not a power of two", badAlignment, "headers are damaged"},
      {"data outside the section", MakeImage(HandTree(0x80000018, 0x2050, 0x1000)), "outside its section"},
      {"data before the section", MakeImage(HandTree(0x80000018, 0x1000, 4)), "outside its section"},
      {"directory where data belongs", MakeImage(HandTree(0x18, 0x2050, 4)), "tree is damaged"},
      {"directory beyond the section", MakeImage(HandTree(0x80007000, 0x2050, 4)), "tree is damaged"},
  };
  for (const Case& c : cases) {
    ResourceTree tree;
    std::string error;
    EXPECT_FALSE(ReadPeResources(c.image, &tree, &error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
  ResourceTree good;
  std::string error;
  // The same hand-made tree with valid values reads, so each refusal above comes from its one
  // changed value.
  EXPECT_TRUE(ReadPeResources(MakeImage(HandTree(0x80000018, 0x2050, 4)), &good, &error)) << error;
}

TEST(PeResources, ImagesThatCannotBeLaidOutAgainAreLeftAsTheyWere) {
  Bytes signedImage = MakeImage();
  // Slot 4 of the data directories is set non-zero, which is how the signed case is marked.
  Put32(signedImage, DirectoryAt + 8 * 4, 0x800);
  Put32(signedImage, DirectoryAt + 8 * 4 + 4, 0x100);
  const struct {
    const char* name;
    Bytes image;
    const char* error;
  } cases[] = {
      {"signed", signedImage, "signed"},
      {"code behind the resources", MakeImage({}, ".text2"), "other than relocations"},
  };
  // One resource is enough to require a new layout.
  ResourceTree tree;
  tree.set(ResourceKey::Id(2), ResourceKey::Id(1), 0x409, Text("x"));
  for (const auto& c : cases) {
    Bytes image = c.image;
    std::string error;
    EXPECT_FALSE(WritePeResources(image, tree, &error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    // A refused write leaves every byte of the image as it was.
    EXPECT_EQ(image, c.image) << c.name;
  }
}

// An icon file of `count` images, each a 40-byte bitmap header and `payload` bytes of `fill + k`.
Bytes IconFile(uint32_t count, uint32_t payload = 24) {
  // An icon file has a 6-byte header with type 1 at offset 2 and the image count at 4, then one
  // 16-byte entry per image.
  Bytes f(6 + 16 * size_t(count), 0);
  Put16(f, 2, 1);
  Put16(f, 4, count);
  for (uint32_t k = 0; k < count; k++) {
    const size_t e = 6 + 16 * size_t(k);
    // Widths and heights of 16, 32, 48 and so on, one plane, and 32 bits per pixel.
    f[e] = uint8_t(16 * (k + 1));
    f[e + 1] = uint8_t(16 * (k + 1));
    Put16(f, e + 4, 1);
    Put16(f, e + 6, 32);
    // Each entry's length is 40 + payload, and its offset is the file size so far, because its
    // image is appended next.
    Put32(f, e + 8, 40 + payload);
    Put32(f, e + 12, uint32_t(f.size()));
    Bytes image(40 + payload, uint8_t(0x10 + k));
    // Each image starts with the header size 40, as a bitmap image does. The rest is filled with
    // 0x10 + k.
    Put32(image, 0, 40);
    f.insert(f.end(), image.begin(), image.end());
  }
  return f;
}

TEST(StubBranding, IconFileBecomesImagesAndAGroupListingThem) {
  IconResources icon;
  std::string error;
  const Bytes file = IconFile(3);
  // The first image is given id 7. The group gets 6 header bytes plus 14 bytes per image.
  ASSERT_TRUE(IconResourcesFromFile(file, 7, &icon, &error)) << error;
  ASSERT_EQ(icon.images.size(), 3u);
  ASSERT_EQ(icon.group.size(), 6u + 3 * 14);
  EXPECT_EQ(Get16(icon.group, 4), 3u);
  for (uint32_t k = 0; k < 3; k++) {
    const size_t e = 6 + 14 * size_t(k);
    // The first 12 bytes of each group entry are copied from the file's 16-byte entry. The last
    // two hold the image id, 7 + k.
    EXPECT_EQ(0, memcmp(&icon.group[e], &file[6 + 16 * k], 12)) << k;  // size, colours, depth, length
    EXPECT_EQ(Get16(icon.group, e + 12), 7 + k);
    // Each image is the 64 bytes (40 + 24) found at its entry's offset.
    EXPECT_EQ(icon.images[k], Bytes(file.begin() + Get32(file, 6 + 16 * k + 12), file.begin() + Get32(file, 6 + 16 * k + 12) + 64));
  }
}

TEST(StubBranding, FilesThatAreNotWhatTheyClaimAreRefused) {
  Bytes pastEnd = IconFile(1);
  // Each case differs from a good file in one value: the length at entry offset 8 runs past the
  // end, the header size at offset 22 (the first image's start) becomes 12, or the type becomes 2.
  Put32(pastEnd, 6 + 8, 4000);
  Bytes notBitmapImage = IconFile(1);
  Put32(notBitmapImage, 22, 12);
  Bytes cursor = IconFile(1);
  Put16(cursor, 2, 2);
  const struct {
    const char* name;
    Bytes file;
  } icons[] = {
      {"empty", {}}, {"cursor", cursor}, {"no images", IconFile(0)}, {"too many images", IconFile(MaxIconImages + 1)},
      {"image past the end", pastEnd}, {"image neither bitmap nor PNG", notBitmapImage}, {"a bitmap", Text("BM......")},
  };
  for (const auto& c : icons) {
    IconResources icon;
    std::string error;
    EXPECT_FALSE(IconResourcesFromFile(c.file, 1, &icon, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// A bitmap file: `bits` per pixel, width x height, a `gap` of unused bytes before the pixels.
Bytes BitmapFile(uint32_t bits, int32_t width, int32_t height, uint32_t gap = 0) {
  // Colour tables are present only up to 8 bits, with 4 bytes per colour: 256 × 4 = 1024 bytes at
  // 8 bits.
  const uint32_t palette = bits <= 8 ? (1u << bits) * 4 : 0;
  // Rows are padded to 4 bytes: width 10 at 8 bits gives (80 + 31) / 32 × 4 = 12 bytes.
  const uint32_t stride = (uint32_t(width) * bits + 31) / 32 * 4;
  Bytes f(14 + 40 + palette + gap, 0);
  f[0] = 'B';
  f[1] = 'M';
  // The pixel offset at 10 is the size so far, so any `gap` lies between the colour table and the
  // pixels.
  Put32(f, 10, uint32_t(f.size()));
  // The 40-byte info header, with width at 18, height at 22, planes at 26 and bits per pixel at
  // 28.
  Put32(f, 14, 40);
  Put32(f, 18, uint32_t(width));
  Put32(f, 22, uint32_t(height));
  Put16(f, 26, 1);
  Put16(f, 28, bits);
  for (uint32_t k = 0; k < palette; k++) f[54 + k] = uint8_t(k);
  // A negative height is counted by its size, giving |height| rows of `stride` bytes.
  for (uint32_t k = 0; k < stride * uint32_t(height < 0 ? -height : height); k++) f.push_back(uint8_t(0x80 + k));
  return f;
}

TEST(StubBranding, BitmapResourceIsTheFileWithoutItsHeaderAndGaps) {
  std::string error;
  Bytes resource;
  const Bytes plain = BitmapFile(8, 10, 4);
  ASSERT_TRUE(BitmapResourceFromFile(plain, &resource, &error)) << error;
  // The resource is the file without its 14-byte file header.
  EXPECT_EQ(resource, Bytes(plain.begin() + 14, plain.end()));
  // Pixels placed behind a gap are moved up to the colour table, where the resource has them.
  const Bytes gapped = BitmapFile(8, 10, 4, 6);
  ASSERT_TRUE(BitmapResourceFromFile(gapped, &resource, &error)) << error;
  // The gapped file gives the very same resource as the plain one: the 6 gap bytes are dropped.
  EXPECT_EQ(resource, Bytes(plain.begin() + 14, plain.end()));
}

TEST(StubBranding, BitmapsThatCannotBeShownAreRefused) {
  // Each case differs from a good file in one value. Offset 30 is the compression field: 4 means
  // JPEG, and 1 means 8-bit run-length coding, given here with 24 bits. Offset 46 is the number of
  // colours used, and offset 10 the pixel offset, which 20 puts inside the headers.
  Bytes shortPixels = BitmapFile(24, 10, 10);
  shortPixels.resize(shortPixels.size() - 1);
  Bytes jpeg = BitmapFile(24, 4, 4);
  Put32(jpeg, 30, 4);
  Bytes rleWithWrongDepth = BitmapFile(24, 4, 4);
  Put32(rleWithWrongDepth, 30, 1);
  Bytes hugePalette = BitmapFile(8, 4, 4);
  Put32(hugePalette, 46, 4096);
  Bytes pixelsInsideHeader = BitmapFile(8, 4, 4);
  Put32(pixelsInsideHeader, 10, 20);
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"icon", IconFile(1)}, {"pixels cut short", shortPixels}, {"JPEG inside", jpeg},
      {"run-length coding of 24 bits", rleWithWrongDepth}, {"colour table larger than the depth", hugePalette},
      {"pixels inside the header", pixelsInsideHeader}, {"zero width", BitmapFile(8, 0, 4)}, {"15 bits", BitmapFile(15, 4, 4)},
  };
  for (const auto& c : cases) {
    Bytes resource;
    std::string error;
    EXPECT_FALSE(BitmapResourceFromFile(c.file, &resource, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// The version block's strings and fixed numbers, read by walking its structure.
struct VersionRead {
  // Each 64-bit version is held as two halves, with the first number in the top 16 bits of a half:
  // 3.1 gives 0x00030001.
  uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// Reads a zero-terminated UTF-16 string starting at `at` and sets `end` just past its terminator.
std::u16string KeyAt(const Bytes& b, size_t at, size_t* end) {
  std::u16string s;
  for (; Get16(b, at) != 0; at += 2) s.push_back(char16_t(Get16(b, at)));
  *end = at + 2;
  return s;
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

// Each node holds its length at 0, its value length at 2 and its key from 6 on, with children
// aligned to 4 bytes. The root's length must equal the whole block.
VersionRead ReadVersion(const Bytes& b) {
  VersionRead r;
  size_t at;
  EXPECT_EQ(KeyAt(b, 6, &at), u"VS_VERSION_INFO");
  EXPECT_EQ(Get16(b, 0), b.size());
  at = Align4(at);
  // The fixed part starts with its signature. It holds the file version at 8 and 12 and the
  // product version at 16 and 20, and it is 52 bytes long.
  EXPECT_EQ(Get32(b, at), 0xFEEF04BDu);
  r.fileHigh = Get32(b, at + 8);
  r.fileLow = Get32(b, at + 12);
  r.productHigh = Get32(b, at + 16);
  r.productLow = Get32(b, at + 20);
  size_t info = Align4(at + 52);
  EXPECT_EQ(KeyAt(b, info + 6, &at), u"StringFileInfo");
  size_t table = Align4(at);
  EXPECT_EQ(KeyAt(b, table + 6, &at), u"040904B0");
  // The string table ends its own length past its start. Each string node is stepped over by its
  // length, then aligned.
  const size_t tableEnd = table + Get16(b, table);
  for (size_t s = Align4(at); s < tableEnd; s = Align4(s + Get16(b, s))) {
    size_t valueAt;
    std::u16string key = KeyAt(b, s + 6, &valueAt);
    std::u16string value = KeyAt(b, Align4(valueAt), &valueAt);
    // The value length counts characters including the terminator.
    EXPECT_EQ(Get16(b, s + 2), value.size() + 1);
    r.strings.emplace_back(key, value);
  }
  // VarFileInfo follows StringFileInfo, at its aligned end.
  const size_t var = Align4(info + Get16(b, info));
  EXPECT_EQ(KeyAt(b, var + 6, &at), u"VarFileInfo");
  return r;
}

TEST(StubBranding, VersionBlockCarriesTheStringsAndTheNumbersOfFileVersion) {
  const VersionRead r = ReadVersion(VersionResource(
      {{"ProductName", "Café Setup"}, {"FileVersion", "3.1.4.15"}, {"CompanyName", "Example Ltd"}}));
  EXPECT_EQ(r.fileHigh, 0x00030001u);
  EXPECT_EQ(r.fileLow, 0x0004000Fu);
  EXPECT_EQ(r.productHigh, 0x00030001u);  // no ProductVersion: FileVersion's numbers
  // The strings keep the order in which they were given, and the UTF-8 "é" becomes one UTF-16
  // character.
  ASSERT_EQ(r.strings.size(), 3u);
  EXPECT_EQ(r.strings[0].first, u"ProductName");
  EXPECT_EQ(r.strings[0].second, u"Caf\u00e9 Setup");
  EXPECT_EQ(r.strings[2].second, u"Example Ltd");
  const VersionRead partial = ReadVersion(VersionResource({{"FileVersion", "2.70000 beta"}, {"ProductVersion", "9"}}));
  // 70000 is clamped to 0xFFFF, the missing numbers are 0, and "9" alone gives 0x00090000.
  EXPECT_EQ(partial.fileHigh, 0x0002FFFFu);
  EXPECT_EQ(partial.fileLow, 0u);
  EXPECT_EQ(partial.productHigh, 0x00090000u);
}

TEST(StubBranding, VersionKeysAndLevelsAreChecked) {
  StubBranding branding;
  std::string error;
  EXPECT_TRUE(AddVersionInfo(&branding, "ProductVersion=1.0", &error));
  EXPECT_TRUE(AddVersionInfo(&branding, "LegalCopyright=", &error));
  // Refused: a key with different case, a key outside the accepted set, a key with no '=', and a
  // second ProductVersion after the first was accepted.
  const char* refused[] = {"Productname=x", "Comments=x", "ProductName", "ProductVersion=2.0"};
  for (const char* r : refused) {
    error.clear();
    EXPECT_FALSE(AddVersionInfo(&branding, r, &error)) << r;
    EXPECT_FALSE(error.empty()) << r;
  }
  EXPECT_FALSE(AddVersionInfo(&branding, "CompanyName=" + std::string(MaxVersionValueLength + 1, 'x'), &error));
  // Only the two accepted entries are kept. An empty value was accepted.
  EXPECT_EQ(branding.versionInfo.size(), 2u);
  EXPECT_TRUE(SetExecutionLevel(&branding, "highestAvailable", &error));
  // Level names are matched with case, and a refused level leaves the earlier one in place.
  EXPECT_FALSE(SetExecutionLevel(&branding, "requireadministrator", &error));
  EXPECT_EQ(branding.executionLevel, "highestAvailable");
}

TEST(StubBranding, ManifestLevelIsReplacedOrAdded) {
  const std::string withLevel = "<assembly><trustInfo><requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/></trustInfo></assembly>";
  Bytes out;
  ASSERT_TRUE(ManifestWithLevel(Text(withLevel), "requireAdministrator", &out));
  std::string text(out.begin(), out.end());
  // An existing level attribute is replaced where it stands, and the attributes after it stay.
  EXPECT_NE(text.find("level=\"requireAdministrator\" uiAccess"), std::string::npos);
  EXPECT_EQ(text.find("asInvoker"), std::string::npos);
  ASSERT_TRUE(ManifestWithLevel(Text("<assembly>\n<dependency/>\n</assembly>\n"), "highestAvailable", &out));
  text.assign(out.begin(), out.end());
  EXPECT_NE(text.find("<requestedExecutionLevel level=\"highestAvailable\""), std::string::npos);
  // Without a level, a trustInfo holding one is added before the closing assembly tag.
  EXPECT_LT(text.find("</trustInfo>"), text.find("</assembly>"));
  EXPECT_FALSE(ManifestWithLevel(Text("not a manifest"), "asInvoker", &out));
}

std::string WriteTemp(const std::string& name, const Bytes& bytes) {
  const std::string path = ::testing::TempDir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  // The path is returned even when the file could not be written, so the code under test meets a
  // missing file.
  if (f == nullptr) return path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return path;
}

// A stub-like image: icon group 100 of two images (ids 1 and 2), an unrelated icon 9, a
// manifest without a level.
Bytes StubLikeImage() {
  // The icon images are given ids 1 and 2, so the group at StubIconGroupId lists exactly those
  // two.
  Bytes image = MakeImage();
  ResourceTree tree;
  IconResources icon;
  std::string error;
  EXPECT_TRUE(IconResourcesFromFile(IconFile(2), 1, &icon, &error));
  tree.set(ResourceKey::Id(ResourceIcon), ResourceKey::Id(1), StubLanguage, icon.images[0]);
  tree.set(ResourceKey::Id(ResourceIcon), ResourceKey::Id(2), StubLanguage, icon.images[1]);
  tree.set(ResourceKey::Id(ResourceIcon), ResourceKey::Id(9), StubLanguage, Text("other"));
  tree.set(ResourceKey::Id(ResourceGroupIcon), ResourceKey::Id(StubIconGroupId), StubLanguage, icon.group);
  tree.set(ResourceKey::Id(ResourceManifest), ResourceKey::Id(StubManifestId), StubLanguage, Text("<assembly>\n</assembly>\n"));
  EXPECT_TRUE(WritePeResources(image, tree, &error)) << error;
  return image;
}

TEST(StubBranding, BrandingReplacesTheStubsIconGroupAndAddsTheRest) {
  Bytes module = StubLikeImage();
  StubBranding branding;
  branding.iconFile = WriteTemp("brand.ico", IconFile(3, 100));
  const Bytes bitmap = BitmapFile(8, 12, 30);
  branding.bitmapFile = WriteTemp("brand.bmp", bitmap);
  std::string error;
  ASSERT_TRUE(AddVersionInfo(&branding, "FileVersion=1.2.3.4", &error));
  ASSERT_TRUE(SetExecutionLevel(&branding, "requireAdministrator", &error));
  ASSERT_TRUE(ApplyStubBranding(module, branding, &error)) << error;

  ResourceTree tree;
  ASSERT_TRUE(ReadPeResources(module, &tree, &error)) << error;
  const ResourceTypeEntries* icons = tree.findType(ResourceKey::Id(ResourceIcon));
  ASSERT_NE(icons, nullptr);
  // The old group's images 1 and 2 are gone, icon 9 stays, the new images follow it.
  std::vector<uint16_t> ids;
  for (const auto& e : icons->entries) ids.push_back(e.key.id);
  // The replaced group's images 1 and 2 are removed. The three new images get ids 10 to 12, above
  // the remaining 9.
  EXPECT_EQ(ids, (std::vector<uint16_t>{9, 10, 11, 12}));
  const ResourceData* group = tree.find(ResourceKey::Id(ResourceGroupIcon), ResourceKey::Id(StubIconGroupId));
  ASSERT_NE(group, nullptr);
  // The new group lists 3 images, and its first entry's id (6 + 12) is 10.
  EXPECT_EQ(Get16(group->bytes, 4), 3u);
  EXPECT_EQ(Get16(group->bytes, 6 + 12), 10u);
  EXPECT_EQ(tree.find(ResourceKey::Id(ResourceBitmap), ResourceKey::Id(StubBitmapId))->bytes,
            Bytes(bitmap.begin() + 14, bitmap.end()));
  EXPECT_EQ(ReadVersion(tree.find(ResourceKey::Id(ResourceVersion), ResourceKey::Id(StubVersionId))->bytes).fileLow,
            0x00030004u);
  const Bytes& manifest = tree.find(ResourceKey::Id(ResourceManifest), ResourceKey::Id(StubManifestId))->bytes;
  EXPECT_NE(std::string(manifest.begin(), manifest.end()).find("requireAdministrator"), std::string::npos);
}

TEST(StubBranding, BadInputLeavesTheModuleUnchanged) {
  // Each case changes one input: a bad icon or bitmap file, a missing or oversized file, or a
  // module that is not an image or has data outside its section. The case that is too large pairs
  // an icon of nearly MaxBrandingFileSize bytes with a 256 × 340 bitmap at 24 bits (768 × 340 =
  // 261120 pixel bytes).
  const Bytes stub = StubLikeImage();
  const struct {
    const char* name;
    std::string icon, bitmap;
    Bytes module;
    const char* error;
  } cases[] = {
      {"icon that is a bitmap", WriteTemp("bad.ico", BitmapFile(8, 4, 4)), "", stub, "not an icon file"},
      {"bitmap that is an icon", "", WriteTemp("bad.bmp", IconFile(1)), stub, "not a bitmap file"},
      {"missing icon file", ::testing::TempDir() + "/no-such.ico", "", stub, "cannot read"},
      {"icon file too large", WriteTemp("big.ico", Bytes(MaxBrandingFileSize + 1, 0)), "", stub, "larger than"},
      {"module too large for the archive search", WriteTemp("large.ico", IconFile(1, MaxBrandingFileSize - 100)),
       WriteTemp("large.bmp", BitmapFile(24, 256, 340)), stub, "more than the"},
      {"module not an image", WriteTemp("ok.ico", IconFile(1)), "", Text("MZ but nothing else"), "not a Windows program image"},
      {"module with a damaged resource tree", WriteTemp("ok.ico", IconFile(1)), "", MakeImage(HandTree(0x80000018, 0x9000, 4)), "outside its section"},
  };
  for (const auto& c : cases) {
    Bytes module = c.module;
    StubBranding branding;
    branding.iconFile = c.icon;
    branding.bitmapFile = c.bitmap;
    std::string error;
    EXPECT_FALSE(ApplyStubBranding(module, branding, &error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    // Every refusal leaves the module byte for byte as it was given.
    EXPECT_EQ(module, c.module) << c.name;
  }
}

// The tool: a refused branding input is an error with no installer written.
TEST(StubBranding, ToolRefusesBadBrandingWithoutOutput) {
  const std::string dir = ::testing::TempDir();
  const std::string stub = WriteTemp("stub.exe", StubLikeImage());
  const std::string payload = WriteTemp("payload.txt", Text("payload"));
  const std::string notIcon = WriteTemp("not-icon.ico", Text("plain text"));
  const struct {
    std::string options, message;
  } cases[] = {
      {"--icon '" + notIcon + "'", "not an icon file"},
      {"--version-info Colour=red", "unknown version information key"},
      {"--execution-level admin", "--execution-level takes"},
      {"--bitmap '" + notIcon + "'", "not a bitmap file"},
  };
  for (const auto& c : cases) {
    const std::string out = dir + "/branded.exe";
    // The output is removed before each run, so a file left by an earlier case cannot satisfy the
    // check below.
    remove(out.c_str());
    // Paths are single-quoted inside the command line.
    testing::QizRun run = testing::RunQiz("create --sfx='" + stub + "' " + c.options + " '" + out + "' '" + payload + "'");
    EXPECT_NE(run.code, 0) << c.options;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.options << ": " << run.output;
    FILE* f = fopen(out.c_str(), "rb");
    EXPECT_EQ(f, nullptr) << c.options;
    if (f != nullptr) fclose(f);
  }
  // The branding options are refused on their own when no stub is named.
  testing::QizRun withoutSfx = testing::RunQiz("create --icon '" + notIcon + "' '" + dir + "/plain.qiz' '" + payload + "'");
  EXPECT_NE(withoutSfx.code, 0);
  EXPECT_NE(withoutSfx.output.find("need --sfx"), std::string::npos) << withoutSfx.output;
}

}  // namespace
}  // namespace qiz
