// Multi-volume sets: the input is cut into volume files, and the set is listed (the header walk
// across volumes that `qiz list` makes) and then tested or extracted below the scratch folder.
// Every next-volume question is cancelled, so a missing or renamed volume ends the walk. Input
// layout:
//   byte 0      bits 0..1: volumes - 2 (2 to 5); bit 2: extract instead of test; bit 3: name
//               the volumes in the old scheme (input.qiz, input.q00, ...) instead of the new one
//               (input.part1.qiz, input.part2.qiz, ...)
//   then        for every volume but the last, its length (16 bits, little endian)
//   then        the volumes one after the other; the last takes what is left
// Afterwards the volume files must still hold what was written: a name in the set must not lead
// the extraction back onto its own volumes.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "fuzz/archive_fuzz_common.h"

namespace qiz {
namespace {

struct Volume {
  std::string name;
  const uint8_t* data;
  size_t size;
};

// Walks the headers of the whole set as the list command does.
void ListSet(ExtractOptions& options, const char* firstName) {
  ArchiveReader archive(fuzz::FuzzRun(), options.password);
  if (!archive.Open(firstName, nullptr, false, false) || !archive.Recognize(true)) return;
  for (;;) {
    if (archive.ReadBlockHeader() == 0) {
      const bool split = archive.lastBlockKind == FileBlock && (archive.entryHead.flags & ContinuedInNext) != 0;
      if (!split || !ContinueInNextVolume(archive, nullptr)) break;
    } else if (archive.lastBlockKind == EndBlock) {
      if ((archive.endHead.flags & EndNextVolume) == 0 || !ContinueInNextVolume(archive, nullptr)) break;
      archive.Seek(archive.blockPos, SeekFromStart);
      continue;
    }
    if (archive.lastBlockKind == FileBlock) {
      char name[MaxPathSize];
      const EntryHead& e = archive.entryHead;
      if (e.entryWideName[0] == 0 || !WideToAnsi(e.entryWideName, name, sizeof name))
        OemToAnsi(e.entryName, name, sizeof name);
    }
    archive.SkipToNextBlock();
  }
}

// A volume after the first that the reader does not recognise as an archive ends the process
// (the run cannot go on without it); a fuzz target cannot survive that, so such sets are left out.
bool FollowingVolumesRecognised(ExtractOptions& options, const std::vector<Volume>& volumes) {
  for (size_t i = 1; i < volumes.size(); i++) {
    ArchiveReader archive(fuzz::FuzzRun(), options.password);
    if (!archive.Open(volumes[i].name.c_str(), nullptr, false, false) || !archive.Recognize(true)) return false;
  }
  return true;
}

bool StillHolds(const Volume& v) {
  FILE* f = fopen(v.name.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes(v.size + 1);
  size_t n = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return n == v.size && std::equal(v.data, v.data + v.size, bytes.begin());
}

}  // namespace
}  // namespace qiz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qiz;
  if (size < 1) return 0;
  fuzz::ScratchArea& area = fuzz::ScratchArea::Get();
  const size_t count = 2 + (data[0] & 3);
  const bool extract = (data[0] & 4) != 0;
  const bool oldScheme = (data[0] & 8) != 0;
  size_t at = 1 + 2 * (count - 1);
  if (size < at) return 0;

  std::vector<Volume> volumes;
  char name[MaxPathSize];
  snprintf(name, sizeof name, "%s", (area.root() + (oldScheme ? "input.qiz" : "input.part1.qiz")).c_str());
  for (size_t i = 0; i < count; i++) {
    size_t length = size - at;
    if (i + 1 < count) {
      const size_t declared = size_t(data[1 + 2 * i]) | size_t(data[2 + 2 * i]) << 8;
      if (declared < length) length = declared;
    }
    volumes.push_back({name, data + at, length});
    at += length;
    MakeNextVolumeName(name, oldScheme);
  }

  // Volumes of the previous input that this set does not overwrite would join it.
  static std::vector<std::string> written;
  for (const std::string& old : written) unlink(old.c_str());
  written.clear();
  for (const Volume& v : volumes) {
    if (!fuzz::WriteWhole(v.name, v.data, v.size)) return 0;
    written.push_back(v.name);
  }

  fuzz::BeginRun();

  ExtractOptions options;
  options.command = extract ? 'X' : 'T';
  snprintf(options.password, sizeof options.password, "fuzz");
  options.masks.Append("*", nullptr);
  options.archiveNames.Append(volumes[0].name.c_str(), nullptr);
  if (extract) snprintf(options.destFolder, sizeof options.destFolder, "%s", area.scratch().c_str());
  if (!FollowingVolumesRecognised(options, volumes)) return 0;

  ListSet(options, volumes[0].name.c_str());
  fuzz::RecycledExtractor().Run(options);

  for (const Volume& v : volumes) {
    if (!StillHolds(v)) {
      fprintf(stderr, "volume %s changed during the run\n", v.name.c_str());
      abort();
    }
  }
  if (extract) {
    area.checkCanary();
    area.clearScratch();
  }
  return 0;
}
