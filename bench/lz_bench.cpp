// LZ compression benchmark: `qiz create --lz -m5` and `qiz test`/`qiz extract` against gzip, zstd
// and xz on the corpus of scripts/make-corpus.sh, all in one run. The peers compress a tar of
// the same files; decode throughput counts the unpacked bytes per second of wall time.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct Measured {
  double seconds = -1;
  long peakKb = 0;
};

// Runs a shell command, timing it and taking the peak resident size of its process tree's
// largest member.
Measured Run(const std::string& command) {
  Measured m;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return m;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: failed: %s\n", command.c_str());
    return m;
  }
  m.seconds = s;
  m.peakKb = usage.ru_maxrss;
  return m;
}

// Best wall time of a few runs (the machine is shared), peak memory of the last.
Measured Best(const std::string& command, int rounds) {
  Measured best;
  for (int i = 0; i < rounds; i++) {
    const Measured m = Run(command);
    if (m.seconds < 0) return m;
    if (best.seconds < 0 || m.seconds < best.seconds) best.seconds = m.seconds;
    best.peakKb = m.peakKb;
  }
  return best;
}

bool Have(const char* tool) { return Run(std::string("command -v ") + tool + " >/dev/null").seconds >= 0; }

struct Peer {
  const char* name;
  const char* compress;    // reads the tar on stdin
  const char* decompress;  // reads the compressed file on stdin
  const char* suffix;
  bool available = false;
  long long size = 0;
  Measured pack, unpack;
};

}  // namespace

int main() {
  const char* env = std::getenv("QIZ_BENCH_CORPUS");
  const std::string corpus = env && *env ? env : "/tmp/qiz-corpus";
  struct stat st;
  if (stat(corpus.c_str(), &st) != 0) {
    const std::string make = "sh " + Quote(std::string(QIZ_SOURCE_DIR) + "/scripts/make-corpus.sh") + " " + Quote(corpus);
    if (Run(make).seconds < 0) {
      std::fprintf(stderr, "bench: cannot build the corpus (%s)\n", make.c_str());
      return 1;
    }
  }
  char tmpl[] = "/tmp/qiz-lzbench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string work = tmpl;
  const std::string qiz = Quote(std::string(QIZ_BINARY_DIR) + "/qiz");
  const std::string tar = work + "/corpus.tar";
  if (Run("tar -C " + Quote(corpus) + " -cf " + Quote(tar) + " .").seconds < 0) return 1;
  const long long total = qiz::FileSize(tar);
  const double mb = double(total) / 1e6;

  Peer peers[] = {{"gzip", "gzip -9 -c", "gzip -d -c", ".gz", false, 0, {}, {}},
                  {"zstd", "zstd -19 -q -c", "zstd -d -q -c", ".zst", false, 0, {}, {}},
                  {"xz", "xz -9 -c", "xz -d -c", ".xz", false, 0, {}, {}}};
  for (Peer& p : peers) {
    p.available = Have(p.name);
    if (!p.available) continue;
    const std::string packed = tar + p.suffix;
    p.pack = Run(std::string(p.compress) + " < " + Quote(tar) + " > " + Quote(packed));
    p.size = qiz::FileSize(packed);
    p.unpack = Best(std::string(p.decompress) + " < " + Quote(packed) + " > /dev/null", 3);
  }

  const std::string archive = work + "/corpus.qiz", solid = work + "/solid.qiz";
  // The peers compress one tar stream, so the solid archive is the like-for-like figure; the
  // archive of separately compressed files is shown beside it.
  const Measured pack = Run(qiz + " create --lz -m5 --solid " + Quote(solid) + " " + Quote(corpus) + " >/dev/null 2>&1");
  const Measured packPlain = Run(qiz + " create --lz -m5 " + Quote(archive) + " " + Quote(corpus) + " >/dev/null 2>&1");
  const long long size = qiz::FileSize(solid), plainSize = qiz::FileSize(archive);
  const Measured test = Best(qiz + " test " + Quote(solid) + " >/dev/null 2>&1", 3);
  const Measured extract = Run(qiz + " extract -y -o " + Quote(work + "/out") + " " + Quote(solid) + " >/dev/null 2>&1");

  std::printf("\nLZ compression: %s, %.1f MB (tar of the files)\n", corpus.c_str(), mb);
  std::printf("%-30s %14s", "", "qiz -m5 solid");
  for (const Peer& p : peers) std::printf(" %14s", p.available ? p.name : "(missing)");
  std::printf("\n%-30s %14lld", "compressed bytes", size);
  for (const Peer& p : peers) std::printf(" %14lld", p.size);
  std::printf("\n%-30s %14s", "  qiz smaller by", "");
  for (const Peer& p : peers) std::printf(" %13.1f%%", p.size ? 100.0 * double(p.size - size) / double(p.size) : 0.0);
  std::printf("\n%-30s %14lld\n", "  qiz -m5, files apart", plainSize);
  std::printf("%-30s %14.2f", "compress seconds", pack.seconds);
  for (const Peer& p : peers) std::printf(" %14.2f", p.pack.seconds);
  std::printf("\n%-30s %14.2f\n", "  qiz -m5, files apart", packPlain.seconds);
  std::printf("%-30s %14.1f", "decode MB/s (qiz test, -d)", test.seconds > 0 ? mb / test.seconds : 0.0);
  for (const Peer& p : peers) std::printf(" %14.1f", p.unpack.seconds > 0 ? mb / p.unpack.seconds : 0.0);
  std::printf("\n%-30s %14s", "  qiz speed / peer", "");
  for (const Peer& p : peers) std::printf(" %13.2fx", test.seconds > 0 && p.unpack.seconds > 0 ? p.unpack.seconds / test.seconds : 0.0);
  std::printf("\n%-30s %14.1f", "peak memory MB (extract, -d)", double(extract.peakKb) / 1024);
  for (const Peer& p : peers) std::printf(" %14.1f", double(p.unpack.peakKb) / 1024);
  std::printf("\n%-30s %14s\n", "  target for qiz extract", "< 12.0 (4 MB window + 8 MB)");
  std::printf("targets: decode >= 1.5x gzip -d, -m5 at least 15%% smaller than gzip -9\n");

  Run("rm -rf " + Quote(work));
  return 0;
}
