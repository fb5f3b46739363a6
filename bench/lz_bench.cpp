// LZ compression benchmark: the `qiz` tool (LZ forced with --lz) against gzip, zstd and xz on the corpus of
// scripts/make-corpus.sh, all in one run; the sizes of the default coder choice (PPM or LZ per
// entry) are printed beside.
//
// Fairness: every figure comes from running the programs as processes on the same files, so
// start-up, file input and checksums count for all sides alike. Times are the CPU seconds
// (user + system) of the process tree, not wall time: on a shared machine the wall time
// mostly measures the other load. Decoding runs are interleaved (qiz, then each peer, then
// again); the best of the rounds counts, and the median of each side shows the spread. Sizes
// compare like with like: the solid archive against each peer compressing a tar of the files,
// the archive of separately packed files against each peer compressing every file on its own
// (one stream per file). Decoding does the same work on both sides: `qiz test` of the solid
// archive decodes every entry and checks its CRC-32 without writing it; each peer decodes its
// tar stream, checks its own checksum and writes to /dev/null (a system call per block, no
// disk). File output is measured separately by the extract run (peak memory).
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using qiz::Have;
using qiz::KeepBest;
using qiz::Measured;
using qiz::Quote;
using qiz::Run;

struct Peer {
  const char* name;
  const char* compress;    // level options; reads stdin or the files named
  const char* decompress;  // reads the compressed file on stdin
  const char* suffix;
  bool available = false;
  long long size = 0, filesSize = 0;
  Measured pack, unpack;
};

double Mb(long long bytes) { return double(bytes) / 1e6; }

using qiz::Median;

}  // namespace

int main() {
  const char* env = std::getenv("QIZ_BENCH_CORPUS");
  const std::string corpus = env && *env ? env : "/tmp/qiz-corpus";
  const int rounds = 11;  // decoding rounds; the best counts, so more rounds ride out the load better
  struct stat st;
  if (stat(corpus.c_str(), &st) != 0) {
    const std::string make = "sh " + Quote(std::string(QIZ_SOURCE_DIR) + "/scripts/make-corpus.sh") + " " + Quote(corpus);
    if (Run(make).cpu < 0) {
      std::fprintf(stderr, "bench: cannot build the corpus (%s)\n", make.c_str());
      return 1;
    }
  }
  char tmpl[] = "/tmp/qiz-lzbench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string work = tmpl;
  const std::string qiz = Quote(std::string(QIZ_BINARY_DIR) + "/qiz");
  const std::string tar = work + "/corpus.tar";
  if (Run("tar -C " + Quote(corpus) + " -cf " + Quote(tar) + " .").cpu < 0) return 1;
  const long long total = qiz::FileSize(tar);
  const std::string files = "find " + Quote(corpus) + " -type f -print0 | LC_ALL=C sort -z | xargs -0 ";

  Peer peers[] = {{"gzip", "gzip -9 -c", "gzip -d -c", ".gz", false, 0, 0, {}, {}},
                  {"zstd", "zstd -19 -q -c", "zstd -d -q -c", ".zst", false, 0, 0, {}, {}},
                  {"xz", "xz -9 -c", "xz -d -c", ".xz", false, 0, 0, {}, {}}};
  for (Peer& p : peers) {
    p.available = Have(p.name);
    if (!p.available) continue;
    const std::string packed = tar + p.suffix;
    p.pack = Run(std::string(p.compress) + " < " + Quote(tar) + " > " + Quote(packed));
    p.size = qiz::FileSize(packed);
    // Each file compressed on its own: one stream per file, concatenated.
    const std::string apart = work + "/apart" + p.suffix;
    Run(files + p.compress + " > " + Quote(apart));
    p.filesSize = qiz::FileSize(apart);
  }

  // The level ladder on separate files, then the solid archive at -m5.
  struct Level {
    int level;
    long long size;
    Measured pack;
  } levels[5];
  for (int l = 1; l <= 5; l++) {
    const std::string archive = work + "/m" + std::to_string(l) + ".qiz";
    levels[l - 1] = {l, 0, Run(qiz + " create --lz -m" + std::to_string(l) + " " + Quote(archive) + " " + Quote(corpus) + " >/dev/null 2>&1")};
    levels[l - 1].size = qiz::FileSize(archive);
  }
  const std::string solid = work + "/solid.qiz";
  const Measured packSolid = Run(qiz + " create --lz -m5 --solid " + Quote(solid) + " " + Quote(corpus) + " >/dev/null 2>&1");
  const long long solidSize = qiz::FileSize(solid), apartSize = levels[4].size;
  // What `qiz create -m5` gives without --lz: each entry goes to PPM or LZ by a trial on its start.
  const std::string autoApart = work + "/auto.qiz", autoSolid = work + "/auto-solid.qiz";
  const Measured packAutoApart = Run(qiz + " create -m5 " + Quote(autoApart) + " " + Quote(corpus) + " >/dev/null 2>&1");
  const Measured packAutoSolid =
      Run(qiz + " create -m5 --solid " + Quote(autoSolid) + " " + Quote(corpus) + " >/dev/null 2>&1");

  Measured test, extract;
  for (int r = 0; r < rounds; r++) {
    KeepBest(test, Run(qiz + " test " + Quote(solid) + " >/dev/null 2>&1"));
    for (Peer& p : peers)
      if (p.available) KeepBest(p.unpack, Run(std::string(p.decompress) + " < " + Quote(tar + p.suffix) + " > /dev/null"));
  }
  for (const std::string& archive : {solid, work + "/m5.qiz"}) {
    Run("rm -rf " + Quote(work + "/out"));
    KeepBest(extract, Run(qiz + " extract -y -o " + Quote(work + "/out") + " " + Quote(archive) + " >/dev/null 2>&1"));
  }

  std::printf("\nLZ compression: %s, %lld bytes (%.1f MB as a tar of the files)\n", corpus.c_str(), total, Mb(total));
  std::printf("%-34s %14s", "", "qiz -m5");
  for (const Peer& p : peers) std::printf(" %14s", p.available ? p.name : "(missing)");
  std::printf("\n%-34s %14lld", "bytes, solid / one tar stream", solidSize);
  for (const Peer& p : peers) std::printf(" %14lld", p.size);
  std::printf("\n%-34s %14s", "  qiz smaller by", "");
  for (const Peer& p : peers) std::printf(" %13.1f%%", p.size ? 100.0 * double(p.size - solidSize) / double(p.size) : 0.0);
  std::printf("\n%-34s %14lld", "bytes, files apart / each file", apartSize);
  for (const Peer& p : peers) std::printf(" %14lld", p.filesSize);
  std::printf("\n%-34s %14s", "  qiz smaller by", "");
  for (const Peer& p : peers) std::printf(" %13.1f%%", p.filesSize ? 100.0 * double(p.filesSize - apartSize) / double(p.filesSize) : 0.0);
  std::printf("\n%-34s %14s", "  qiz files apart vs peer's tar", "");
  for (const Peer& p : peers) std::printf(" %13.1f%%", p.size ? 100.0 * double(p.size - apartSize) / double(p.size) : 0.0);
  std::printf("\n%-34s %14.2f", "compress CPU s (solid / tar)", packSolid.cpu);
  for (const Peer& p : peers) std::printf(" %14.2f", p.pack.cpu);
  std::printf("\n%-34s %14.1f", "decode+check MB/s (CPU)", test.cpu > 0 ? Mb(total) / test.cpu : 0.0);
  for (const Peer& p : peers) std::printf(" %14.1f", p.unpack.cpu > 0 ? Mb(total) / p.unpack.cpu : 0.0);
  std::printf("\n%-34s %14s", "  qiz speed / peer", "");
  for (const Peer& p : peers) std::printf(" %13.2fx", test.cpu > 0 && p.unpack.cpu > 0 ? p.unpack.cpu / test.cpu : 0.0);
  const double testMedian = Median(test.rounds);
  std::printf("\n%-34s %14.1f", "  median of the rounds, MB/s", testMedian > 0 ? Mb(total) / testMedian : 0.0);
  for (const Peer& p : peers) {
    const double m = Median(p.unpack.rounds);
    std::printf(" %14.1f", m > 0 ? Mb(total) / m : 0.0);
  }
  std::printf("\n%-34s %14s", "  qiz speed / peer, medians", "");
  for (const Peer& p : peers) {
    const double m = Median(p.unpack.rounds);
    std::printf(" %13.2fx", testMedian > 0 && m > 0 ? m / testMedian : 0.0);
  }
  std::printf("\n%-34s %14.1f", "decode MB/s (wall, for reference)", test.wall > 0 ? Mb(total) / test.wall : 0.0);
  for (const Peer& p : peers) std::printf(" %14.1f", p.unpack.wall > 0 ? Mb(total) / p.unpack.wall : 0.0);
  std::printf("\n%-34s %14.1f", "peak memory MB (extract, -d)", double(extract.peakKb) / 1024);
  for (const Peer& p : peers) std::printf(" %14.1f", double(p.unpack.peakKb) / 1024);
  std::printf("\n%-34s %14s\n", "  target for qiz extract", "< 12.0 (4 MB window + 8 MB)");
  std::printf("\nqiz create, files apart:  level        bytes   vs gzip -9 each file   CPU s    MB/s  peak MB\n");
  for (const Level& l : levels)
    std::printf("%31d %12lld %21.1f%% %7.2f %7.2f %8.1f\n", l.level, l.size,
                peers[0].filesSize ? 100.0 * double(peers[0].filesSize - l.size) / double(peers[0].filesSize) : 0.0,
                l.pack.cpu, l.pack.cpu > 0 ? Mb(total) / l.pack.cpu : 0.0, double(l.pack.peakKb) / 1024);

  std::printf("\nqiz create -m5, default coder (PPM or LZ per entry):  bytes  vs gzip -9 each  vs gzip -9 tar   CPU s\n");
  const struct {
    const char* name;
    long long size;
    double cpu;
  } defaults[] = {{"files apart", qiz::FileSize(autoApart), packAutoApart.cpu},
                  {"solid", qiz::FileSize(autoSolid), packAutoSolid.cpu}};
  for (const auto& d : defaults)
    std::printf("%42s %12lld %15.1f%% %14.1f%% %7.2f\n", d.name, d.size,
                peers[0].filesSize ? 100.0 * double(peers[0].filesSize - d.size) / double(peers[0].filesSize) : 0.0,
                peers[0].size ? 100.0 * double(peers[0].size - d.size) / double(peers[0].size) : 0.0, d.cpu);

  // Where the bytes go: each top folder of the corpus (the DLLs, the text files) packed on its
  // own with -m5, files apart, against gzip -9 of each file and of a tar of the folder, and
  // xz -9 of that tar. Entry headers count on the qiz side, as the gzip streams count theirs.
  std::vector<std::string> parts;
  if (DIR* dir = opendir(corpus.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      struct stat ps;
      if (name != "." && name != ".." && stat((corpus + "/" + name).c_str(), &ps) == 0 && S_ISDIR(ps.st_mode))
        parts.push_back(name);
    }
    closedir(dir);
  }
  std::sort(parts.begin(), parts.end());
  if (!parts.empty()) {
    std::printf("\nby part, files apart:  %12s %12s %14s %12s %12s %10s %10s\n", "input", "qiz -m5", "gzip -9 each",
                "gzip -9 tar", "xz -9 tar", "vs each", "vs tar");
    for (const std::string& part : parts) {
      const std::string dir = corpus + "/" + part, partTar = work + "/part.tar", archive = work + "/part.qiz";
      Run("tar -C " + Quote(corpus) + " -cf " + Quote(partTar) + " " + Quote(part));
      Run(qiz + " create --lz -m5 " + Quote(archive) + " " + Quote(dir) + " >/dev/null 2>&1");
      const std::string partFiles = "find " + Quote(dir) + " -type f -print0 | LC_ALL=C sort -z | xargs -0 ";
      Run(partFiles + "gzip -9 -c > " + Quote(work + "/part-each.gz"));
      Run("gzip -9 -c < " + Quote(partTar) + " > " + Quote(partTar + ".gz"));
      if (peers[2].available) Run("xz -9 -c < " + Quote(partTar) + " > " + Quote(partTar + ".xz"));
      const long long input = qiz::FileSize(partTar), ours = qiz::FileSize(archive);
      const long long each = qiz::FileSize(work + "/part-each.gz"), tarGz = qiz::FileSize(partTar + ".gz");
      const long long tarXz = peers[2].available ? qiz::FileSize(partTar + ".xz") : 0;
      std::printf("  %-20s %12lld %12lld %14lld %12lld %12lld %9.1f%% %9.1f%%\n", part.c_str(), input, ours, each, tarGz,
                  tarXz, each > 0 ? 100.0 * double(each - ours) / double(each) : 0.0,
                  tarGz > 0 ? 100.0 * double(tarGz - ours) / double(tarGz) : 0.0);
    }
  }
  std::printf("targets: decode >= 1.5x gzip -d, -m5 at least 15%% smaller than gzip -9\n");

  Run("rm -rf " + Quote(work));
  return 0;
}
