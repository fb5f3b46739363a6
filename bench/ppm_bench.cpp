// PPM: compressed size and decode speed on the text corpus, against xz -9 and bzip2 -9 on the
// same input in the same run.
#include <cstdio>
#include <string>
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

struct Row {
  std::string name;
  long long size;
  double decodeSeconds;
};

void PrintRow(const Row& row, const Row& ours, size_t textSize) {
  double mbps = row.decodeSeconds > 0 ? textSize / row.decodeSeconds / 1e6 : 0;
  double oursMbps = textSize / ours.decodeSeconds / 1e6;
  std::printf("%-22s %12lld %8.3f bpc %9.1f MB/s   size ours/peer %.3f   speed ours/peer %.2f\n",
              row.name.c_str(), row.size, row.size * 8.0 / textSize, mbps,
              static_cast<double>(ours.size) / row.size, mbps > 0 ? oursMbps / mbps : 0);
}

// Packs the text as one entry at the given level (order, memory, long repeats) and times the
// model's decoding of it, escape codes included.
Row RunOurs(const std::vector<uint8_t>& text, int level) {
  PpmPackOptions options = PpmOptionsForLevel(level);
  std::vector<uint8_t> packed = PpmEntryEncoder::Pack(text.data(), text.size(), options);
  std::vector<uint8_t> out(text.size());
  bool same = true;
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
  same = out == text;
  char name[64];
  std::snprintf(name, sizeof name, "qiz -m%d ppm o%d %uMB%s", level, options.order, options.heapMb,
                same ? "" : " MISMATCH");
  return Row{name, static_cast<long long>(packed.size()), seconds};
}

Row RunPeer(const std::string& name, const std::string& pack, const std::string& unpack,
            const std::string& input, const std::string& packed) {
  if (TimeCommand(pack + " < " + input + " > " + packed) < 0) return Row{name + " (unavailable)", 1, 0};
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    double s = TimeCommand(unpack + " < " + packed + " > /dev/null");
    if (s >= 0 && s < best) best = s;
  }
  return Row{name, FileSize(packed), best};
}
}  // namespace

namespace {
void RunPpmBench() {
  std::vector<uint8_t> text = LoadBenchText(8u << 20);
  if (text.empty()) {
    std::printf("ppm: no text corpus found (set QIZ_BENCH_TEXT)\n");
    return;
  }
  std::string dir = "/tmp/qiz-bench-" + std::to_string(getpid());
  std::string input = dir + ".txt";
  WriteWholeFile(input, text);

  std::printf("\nPPM on %zu bytes of text\n", text.size());
  Row ours = RunOurs(text, 3);
  Row high = RunOurs(text, 5);
  Row xz = RunPeer("xz -9 / xz -d", "xz -9 -c", "xz -d -c", input, dir + ".xz");
  Row bz = RunPeer("bzip2 -9 / bzip2 -d", "bzip2 -9 -c", "bzip2 -d -c", input, dir + ".bz2");
  for (const Row& row : {ours, high, xz, bz}) PrintRow(row, ours, text.size());
  std::remove(input.c_str());
  std::remove((dir + ".xz").c_str());
  std::remove((dir + ".bz2").c_str());
}

}  // namespace
}  // namespace qiz

int main() {
  qiz::RunPpmBench();
  return 0;
}
