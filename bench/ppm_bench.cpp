// PPM: compressed size, packing CPU and decode speed on the text part of the corpus
// (scripts/make-corpus.sh), against xz -9 and bzip2 -9 on the same input in the same run.
//
// Fairness: the text is one file, so every side decodes one stream (ours: an archive of one
// entry packed with --ppm, so the model is set up once). The figures that compare come from
// running the programs as processes: `qiz test` (decode and CRC check) against each peer's
// decoder writing to /dev/null (which also checks its CRC), and `qiz extract` against the peer
// writing the file. Start-up, file input and checksums count for all sides alike. Times are CPU
// seconds of the processes, decoding rounds are interleaved and the best round is kept. The
// "model only" line times the model's decoding in this process, without archive, CRC or output:
// it shows how much of the whole is the model.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/bench_support.h"
#include "pack/ppm_encoder.h"
#include "unpack/ppm_model.h"

namespace qiz {

namespace {
class VectorSource : public PpmByteSource {
 public:
  explicit VectorSource(const std::vector<uint8_t>& bytes) : data(bytes) {}
  uint8_t getChar() override { return pos < data.size() ? data[pos++] : 0; }

 private:
  const std::vector<uint8_t>& data;
  size_t pos = 0;
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The model alone: packs the text as one entry at `level` and decodes it in this process, escape
// codes included. Returns the best CPU seconds, or a negative figure when the output differs.
double TimeModelOnly(const std::vector<uint8_t>& text, int level) {
  PpmPackOptions options = PpmOptionsForLevel(level);
  std::vector<uint8_t> packed = PpmEntryEncoder::Pack(text.data(), text.size(), options);
  std::vector<uint8_t> out(text.size());
  double seconds = BestTime(3, [&] {
    VectorSource source(packed);
    PpmModel model;
    int32_t escape = 2;
    model.startBlock(source, escape);
    size_t at = 0;
    while (at < out.size()) {
      int c = model.decodeSymbol();
      if (c < 0) break;
      if (c != escape) {
        out[at++] = static_cast<uint8_t>(c);
        continue;
      }
      int n = model.decodeSymbol();
      uint32_t length = 0, distance = 1;
      if (n == 4) {
        distance = 0;
        for (int k = 0; k < 3; ++k) distance = distance << 8 | static_cast<uint32_t>(model.decodeSymbol());
        distance += 2;
        length = static_cast<uint32_t>(model.decodeSymbol()) + 32;
      } else if (n == 5) {
        length = static_cast<uint32_t>(model.decodeSymbol()) + 4;
      } else if (n == 2 || n < 0) {
        break;
      } else {
        out[at++] = static_cast<uint8_t>(c);
      }
      for (uint32_t k = 0; k < length && at < out.size() && distance <= at; ++k, ++at) out[at] = out[at - distance];
    }
  });
  return out == text ? seconds : -1;
}

struct Side {
  std::string name;
  std::string packed;         // packed file
  std::string testCommand;    // decode and check, no output
  std::string extractCommand; // decode into a file
  long long size = -1;
  double test = 1e30, extract = 1e30;
  double pack = -1;  // CPU seconds of packing
  bool ok = true;
};

void KeepBest(double& best, double s, bool& ok) {
  if (s < 0) ok = false;
  else if (s < best) best = s;
}

std::string TextSource() {
  const char* text = std::getenv("QIZ_BENCH_TEXT");
  if (text && *text) return text;
  const char* env = std::getenv("QIZ_BENCH_CORPUS");
  const std::string corpus = env && *env ? env : "/tmp/qiz-corpus";
  struct stat st;
  if (stat(corpus.c_str(), &st) != 0)
    TimeCommand("sh " + Quote(std::string(QIZ_SOURCE_DIR) + "/scripts/make-corpus.sh") + " " + Quote(corpus) + " >/dev/null");
  return corpus + "/doc";
}

void RunPpmBench() {
  const std::string source = TextSource();
  setenv("QIZ_BENCH_TEXT", source.c_str(), 1);
  std::vector<uint8_t> text = LoadBenchText(size_t(64) << 20);
  if (text.empty()) {
    std::printf("ppm: no text found in %s (set QIZ_BENCH_TEXT or QIZ_BENCH_CORPUS)\n", source.c_str());
    return;
  }
  char tmpl[] = "/tmp/qiz-ppmbench-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  const std::string work = tmpl;
  const std::string input = work + "/text.txt";
  const std::string out = work + "/out";          // qiz extracts into this folder
  const std::string outFile = work + "/out.txt";  // the peers write this file
  WriteWholeFile(input, text);
  const std::string qiz = Quote(std::string(QIZ_BINARY_DIR) + "/qiz");

  // QIZ_BENCH_BASELINE: another build's qiz program (say, of the previous commit), packing and
  // decoding at -m5 beside this one in the same rounds.
  const char* baselineEnv = std::getenv("QIZ_BENCH_BASELINE");
  const std::string baseline = baselineEnv && *baselineEnv ? Quote(baselineEnv) : "";
  struct Ours {
    std::string program, label;
    int level;
  };
  std::vector<Ours> ours = {{qiz, "qiz", 3}, {qiz, "qiz", 5}};
  if (!baseline.empty()) ours.push_back({baseline, "baseline", 5});
  std::vector<Side> sides;
  for (const Ours& o : ours) {
    PpmPackOptions options = PpmOptionsForLevel(o.level);
    Side s;
    s.name = o.label + " -m" + std::to_string(o.level) + " --ppm";
    if (o.program == qiz)
      s.name += std::string(" (") + (options.chooseByTrial ? "trial, <=" : "o" + std::to_string(options.order) + " ") +
                std::to_string(options.heapMb) + "MB)";
    s.packed = work + "/" + o.label + std::to_string(o.level) + ".qiz";
    s.pack = TimeCommand("cd " + Quote(work) + " && " + o.program + " create --ppm -m" + std::to_string(o.level) + " " +
                         Quote(s.packed) + " text.txt >/dev/null 2>&1");
    s.ok = s.pack >= 0;
    s.testCommand = o.program + " test " + Quote(s.packed) + " >/dev/null 2>&1";
    s.extractCommand = "rm -rf " + Quote(out) + " && " + o.program + " extract -y -o " + Quote(out) + " " +
                       Quote(s.packed) + " >/dev/null 2>&1";
    sides.push_back(s);
  }
  struct Peer {
    const char* name;
    const char* pack;
    const char* unpack;
    const char* suffix;
  };
  for (const Peer& p : {Peer{"xz -9", "xz -9 -c", "xz -d -c", ".xz"}, Peer{"bzip2 -9", "bzip2 -9 -c", "bzip2 -d -c", ".bz2"}}) {
    Side s;
    s.name = p.name;
    s.packed = input + p.suffix;
    s.pack = TimeCommand(std::string(p.pack) + " < " + Quote(input) + " > " + Quote(s.packed));
    if (s.pack < 0) {
      s.name += " (unavailable)";
      s.ok = false;
    }
    s.testCommand = std::string(p.unpack) + " < " + Quote(s.packed) + " > /dev/null";
    s.extractCommand = std::string(p.unpack) + " < " + Quote(s.packed) + " > " + Quote(outFile);
    sides.push_back(s);
  }
  for (Side& s : sides) s.size = FileSize(s.packed);

  for (int round = 0; round < 5; ++round) {
    for (Side& s : sides) {
      if (!s.ok) continue;
      KeepBest(s.test, TimeCommand(s.testCommand), s.ok);
      KeepBest(s.extract, TimeCommand(s.extractCommand), s.ok);
    }
  }
  // The reference for the speed ratios: bzip2, the slower of the two peers.
  const Side& ref = sides.back();
  const double mb = text.size() / 1e6;
  std::printf("\nPPM decoding: %s, %zu bytes of text as one file (CPU seconds, best of 5 interleaved rounds)\n",
              source.c_str(), text.size());
  std::printf("%-30s %10s %6s %10s %8s %10s %8s %12s %7s %8s %8s\n", "", "bytes", "bpc", "test MB/s", "/bzip2",
              "extr MB/s", "/bzip2", "size /xz -9", "pack s", "/xz -9", "heap MB");
  const Side& xz = sides[sides.size() - 2];
  for (const Side& s : sides) {
    if (!s.ok) {
      std::printf("%-30s failed\n", s.name.c_str());
      continue;
    }
    // The model heap our archives declare: what the decoder allocates.
    const uint32_t heap = PeakDeclaredPpmHeapMb(s.packed);
    std::printf("%-30s %10lld %6.3f %10.1f %8.2f %10.1f %8.2f %12.3f %7.2f %8.2f %8s\n", s.name.c_str(), s.size,
                s.size * 8.0 / text.size(), mb / s.test, ref.test / s.test, mb / s.extract, ref.extract / s.extract,
                xz.size > 0 ? double(s.size) / xz.size : 0.0, s.pack, xz.pack > 0 ? s.pack / xz.pack : 0.0,
                heap > 0 ? std::to_string(heap).c_str() : "-");
  }
  for (int level : {3, 5}) {
    double model = TimeModelOnly(text, level);
    if (model < 0)
      std::printf("model only -m%d: MISMATCH\n", level);
    else
      std::printf("model only -m%d: %.1f MB/s (%.2f of bzip2 -d to /dev/null)\n", level, mb / model, ref.test / model);
  }
  TimeCommand("rm -rf " + Quote(work));
}

}  // namespace
}  // namespace qiz

int main() {
  qiz::RunPpmBench();
  return 0;
}
