// Installer benchmark: what `qiz create` makes of an installer's payload (x86 DLLs and text
// documents, scripts/make-installer-corpus.sh) and of its text alone, against gzip -9,
// bzip2 -9, xz -9 and zstd -19 on a tar of the same files, all in one run.
//
// Per coder it prints the packed size, its ratio to the tar and to xz -9, the decoding speed
// and the compression CPU seconds with the peak memory. Times are CPU seconds (user + system)
// of the process tree, so the load of a shared machine moves them little. Decoding does the
// same work on both sides: `qiz test` decodes every entry and checks its CRC-32 without writing
// it, each peer decodes its stream, checks its own checksum and writes to /dev/null. Decoding
// rounds are interleaved (every coder once, then again); the best round counts and the median
// is printed beside it.
//
// QIZ_BENCH_BASELINE names an older qiz binary: its rows are added, measured in the same run,
// so a change is judged against the binary before it. QIZ_BENCH_INSTALLER_CORPUS names the
// corpus folder (made when missing); QIZ_BENCH_ROUNDS the decoding rounds (default 3);
// QIZ_BENCH_QIZ the qiz binary measured (default: the one of this build); QIZ_BENCH_FULL=1 adds
// the level ladder, files packed apart and PPM forced on the payload (several minutes more).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using qiz::KeepBest;
using qiz::Measured;
using qiz::Quote;
using qiz::Run;

double Mb(long long bytes) { return double(bytes) / 1e6; }

// One way of packing a set of files.
struct Coder {
  std::string label;
  std::string peerCompress;  // a peer: compresses stdin to stdout
  std::string peerDecode;    // a peer: decodes stdin to stdout
  std::string qizBinary;     // qiz (ours or the baseline): `create` options below
  std::string qizOptions;
  std::string packed;        // the packed file
  long long size = -1;
  Measured pack, decode;
};

struct Set {
  const char* name;
  std::string dir, tar;
  long long tarSize = 0;
  std::vector<Coder> coders;
};

const Coder* Find(const Set& set, const std::string& label) {
  for (const Coder& c : set.coders)
    if (c.label == label) return &c;
  return nullptr;
}

void AddPeers(Set& set) {
  const struct {
    const char* tool;
    const char* label;
    const char* compress;
    const char* decode;
  } peers[] = {{"gzip", "gzip -9", "gzip -9 -c", "gzip -d -c"},
               {"bzip2", "bzip2 -9", "bzip2 -9 -c", "bzip2 -d -c"},
               {"xz", "xz -9", "xz -9 -c", "xz -d -c"},
               {"zstd", "zstd -19", "zstd -19 -q -c", "zstd -d -q -c"}};
  for (const auto& p : peers) {
    if (!qiz::Have(p.tool)) {
      std::fprintf(stderr, "bench: %s is missing (apt-get install %s)\n", p.tool, p.tool);
      continue;
    }
    Coder c;
    c.label = p.label;
    c.peerCompress = p.compress;
    c.peerDecode = p.decode;
    set.coders.push_back(c);
  }
}

void AddQiz(Set& set, const std::string& binary, const std::string& prefix, const std::string& options,
            const std::string& note = "") {
  Coder c;
  c.label = prefix + "qiz " + options + note;
  c.qizBinary = binary;
  c.qizOptions = options;
  set.coders.push_back(c);
}

void Pack(Set& set, const std::string& work) {
  int n = 0;
  for (Coder& c : set.coders) {
    c.packed = work + "/" + set.name + std::to_string(n++);
    if (c.qizBinary.empty()) {
      c.pack = Run(c.peerCompress + " < " + Quote(set.tar) + " > " + Quote(c.packed));
    } else {
      c.packed += ".qiz";
      c.pack = Run(Quote(c.qizBinary) + " create " + c.qizOptions + " " + Quote(c.packed) + " " + Quote(set.dir) +
                   " >/dev/null 2>&1");
    }
    c.size = c.pack.cpu >= 0 ? qiz::FileSize(c.packed) : -1;
  }
}

void Decode(Set& set, int rounds) {
  for (int r = 0; r < rounds; r++)
    for (Coder& c : set.coders) {
      if (c.size < 0) continue;
      if (c.qizBinary.empty())
        KeepBest(c.decode, Run(c.peerDecode + " < " + Quote(c.packed) + " > /dev/null"));
      else
        KeepBest(c.decode, Run(Quote(c.qizBinary) + " test " + Quote(c.packed) + " >/dev/null 2>&1"));
    }
}

void Print(const Set& set) {
  const Coder* xz = Find(set, "xz -9");
  std::printf("\n%s: %s, %.1f MB as a tar\n", set.name, set.dir.c_str(), Mb(set.tarSize));
  std::printf("| %-44s | %11s | %8s | %8s | %11s | %8s | %11s | %8s | %8s |\n", "coder", "bytes", "size/tar",
              "vs xz -9", "decode MB/s", "(median)", "pack CPU s", "peak MB", "PPM heap");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(13, '-').c_str(),
              std::string(10, '-').c_str(), std::string(10, '-').c_str(), std::string(13, '-').c_str(),
              std::string(10, '-').c_str(), std::string(13, '-').c_str(), std::string(10, '-').c_str(),
              std::string(10, '-').c_str());
  for (const Coder& c : set.coders) {
    if (c.size < 0) {
      std::printf("| %-44s | %11s |\n", c.label.c_str(), "failed");
      continue;
    }
    const double median = qiz::Median(c.decode.rounds);
    // The largest PPM model heap the archive declares (MB): what the decoder allocates for it.
    const uint32_t heap = c.qizBinary.empty() ? 0 : qiz::PeakDeclaredPpmHeapMb(c.packed);
    std::printf("| %-44s | %11lld | %8.3f | %8.3f | %11.1f | %8.1f | %11.2f | %8.0f | %8s |\n", c.label.c_str(), c.size,
                double(c.size) / double(set.tarSize), xz && xz->size > 0 ? double(c.size) / double(xz->size) : 0.0,
                c.decode.cpu > 0 ? Mb(set.tarSize) / c.decode.cpu : 0.0, median > 0 ? Mb(set.tarSize) / median : 0.0,
                c.pack.cpu, double(c.pack.peakKb) / 1024, heap > 0 ? std::to_string(heap).c_str() : "-");
  }
}

// One target line: the figure, the bound and whether it holds.
void Target(const char* what, double value, const char* relation, double bound) {
  const bool lessOrEqual = relation[0] == '<';
  const bool met = value > 0 && (lessOrEqual ? value <= bound : value >= bound);
  std::printf("  %-62s %7.3f %s %5.2f  %s\n", what, value, relation, bound, met ? "met" : "NOT MET");
}

double SizeVs(const Coder* a, const Coder* b) { return a && b && a->size > 0 && b->size > 0 ? double(a->size) / double(b->size) : -1; }
double SpeedVs(const Coder* a, const Coder* b) {
  return a && b && a->decode.cpu > 0 && b->decode.cpu > 0 ? b->decode.cpu / a->decode.cpu : -1;
}
double PackCpuVs(const Coder* a, const Coder* b) { return a && b && a->pack.cpu > 0 && b->pack.cpu > 0 ? a->pack.cpu / b->pack.cpu : -1; }

}  // namespace

int main() {
  const char* env = std::getenv("QIZ_BENCH_INSTALLER_CORPUS");
  const std::string corpus = env && *env ? env : "/tmp/qiz-installer-corpus";
  const char* baseline = std::getenv("QIZ_BENCH_BASELINE");
  const char* roundsText = std::getenv("QIZ_BENCH_ROUNDS");
  const int rounds = roundsText && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 3;
  const char* fullText = std::getenv("QIZ_BENCH_FULL");
  const bool full = fullText && *fullText && *fullText != '0';
  struct stat st;
  if (stat(corpus.c_str(), &st) != 0) {
    const std::string make = "sh " + Quote(std::string(QIZ_SOURCE_DIR) + "/scripts/make-installer-corpus.sh") + " " + Quote(corpus);
    if (Run(make).cpu < 0) {
      std::fprintf(stderr, "bench: cannot build the corpus (%s)\n", make.c_str());
      return 1;
    }
  }
  char tmpl[] = "/tmp/qiz-installer-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string work = tmpl;
  const char* oursEnv = std::getenv("QIZ_BENCH_QIZ");
  const std::string ours = oursEnv && *oursEnv ? oursEnv : std::string(QIZ_BINARY_DIR) + "/qiz";
  const std::string base = baseline && *baseline ? baseline : "";

  Set payload{"payload", corpus, work + "/payload.tar", 0, {}};
  Set text{"text", corpus + "/doc", work + "/text.tar", 0, {}};
  for (Set* set : {&payload, &text}) {
    if (Run("tar -C " + Quote(set->dir) + " -cf " + Quote(set->tar) + " .").cpu < 0) return 1;
    set->tarSize = qiz::FileSize(set->tar);
    AddPeers(*set);
  }
  // What `qiz create --sfx` makes by default, the forced coders, the plain default and the
  // level ladder of the solid default coder.
  AddQiz(payload, ours, "", "-m5 --solid", " (= --sfx default)");
  AddQiz(payload, ours, "", "-m5 --lz --solid");
  AddQiz(payload, ours, "", "-m3", " (plain default)");
  if (full) {
    AddQiz(payload, ours, "", "-m5 --ppm --solid");
    AddQiz(payload, ours, "", "-m5", " (files apart)");
    for (int level = 1; level <= 4; level++) AddQiz(payload, ours, "", "-m" + std::to_string(level) + " --solid");
  }
  AddQiz(text, ours, "", "-m5 --ppm --solid");
  AddQiz(text, ours, "", "-m5 --solid", " (= --sfx default)");
  AddQiz(text, ours, "", "-m5 --lz --solid");
  if (!base.empty()) {
    AddQiz(payload, base, "before: ", "-m5 --solid");
    AddQiz(payload, base, "before: ", "-m5 --lz --solid");
    AddQiz(payload, base, "before: ", "-m3");
    AddQiz(text, base, "before: ", "-m5 --ppm --solid");
  }
  for (Set* set : {&payload, &text}) {
    Pack(*set, work);
    Decode(*set, rounds);
    Print(*set);
  }

  std::printf("\ntargets (decode: best of %d rounds, CPU time):\n", rounds);
  const Coder* sfx = Find(payload, "qiz -m5 --solid (= --sfx default)");
  const Coder* lzSolid = Find(payload, "qiz -m5 --lz --solid");
  const Coder* xzPayload = Find(payload, "xz -9");
  const Coder* ppmText = Find(text, "qiz -m5 --ppm --solid");
  Target("--sfx default size / xz -9", SizeVs(sfx, xzPayload), "<=", 1.08);
  Target("--sfx default decode speed / xz -d", SpeedVs(sfx, xzPayload), ">=", 1.5);
  Target("-m5 --lz --solid size / xz -9", SizeVs(lzSolid, xzPayload), "<=", 1.07);
  Target("text: -m5 --ppm size / xz -9", SizeVs(ppmText, Find(text, "xz -9")), "<=", 0.92);
  Target("text: -m5 --ppm decode speed / bzip2 -d", SpeedVs(ppmText, Find(text, "bzip2 -9")), ">=", 1.0);
  Target("--sfx default compress CPU / xz -9", PackCpuVs(sfx, xzPayload), "<=", 2.5);
  Target("--sfx default compress peak memory, GB", sfx ? double(sfx->pack.peakKb) / (1024 * 1024) : -1, "<=", 1.0);

  Run("rm -rf " + Quote(work));
  return 0;
}
