// Shared helpers of the benchmark sections.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qiz {

// The text part of the corpus: the files named by QIZ_BENCH_TEXT (a folder or a file), or else
// plain-text documentation found on this machine, up to `limit` bytes.
std::vector<uint8_t> LoadBenchText(size_t limit);

// CPU seconds (user and system) of `command` run through the shell, negative when it failed.
// CPU time rather than wall time: the machine is shared, and both sides are measured alike.
double TimeCommand(const std::string& command);
double ProcessCpuSeconds();
// CPU seconds per call of `work`, best of `rounds`.
template <class Work>
double BestTime(int rounds, Work work);

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
long long FileSize(const std::string& path);



}  // namespace qiz


namespace qiz {
template <class Work>
double BestTime(int rounds, Work work) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    double t0 = ProcessCpuSeconds();
    work();
    double s = ProcessCpuSeconds() - t0;
    if (s < best) best = s;
  }
  return best;
}
}  // namespace qiz
