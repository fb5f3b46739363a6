// Archives with encrypted headers under the fixed password "fuzz". The input is the plain form:
// marker, a main header that announces encrypted headers, then blocks as usual. Every block
// header after the main header is encrypted here under a fixed salt before the reader sees it,
// so mutations reach the decrypted header parser instead of dying in the cipher; packed data
// follows each header as it stands. Inputs the framing cannot follow go through unchanged.
#include <vector>

#include "fuzz/archive_fuzz_common.h"
#include "pack/encryptor.h"

namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

constexpr size_t MarkerSize = 7;
constexpr uint32_t HeaderHasData = 0x8000;

std::vector<uint8_t> EncryptBlocks(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  if (size < MarkerSize + 7) return std::vector<uint8_t>(data, data + size);
  size_t mainEnd = MarkerSize + Le16(data + MarkerSize + 5);
  if (mainEnd > size) mainEnd = size;
  out.assign(data, data + mainEnd);
  static const uint8_t salt[8] = {'s', 'a', 'l', 't', 'f', 'u', 'z', 'z'};
  size_t at = mainEnd;
  while (size - at >= 7) {
    const uint8_t* head = data + at;
    size_t headSize = Le16(head + 5);
    if (headSize < 7) headSize = 7;
    if (headSize > size - at) headSize = size - at;
    std::vector<uint8_t> sealed = qiz::EncryptHeader(head, headSize, "fuzz", salt, 29);
    out.insert(out.end(), sealed.begin(), sealed.end());
    at += headSize;
    if ((Le16(head + 3) & HeaderHasData) && headSize >= 11) {
      size_t dataSize = Le32(head + 7);
      if (dataSize > size - at) dataSize = size - at;
      out.insert(out.end(), data + at, data + at + dataSize);
      at += dataSize;
    }
  }
  out.insert(out.end(), data + at, data + size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> archive = EncryptBlocks(data, size);
  qiz::fuzz::RunArchive(archive.data(), archive.size(), 'T', "fuzz");
  return 0;
}
