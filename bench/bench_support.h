// Shared helpers of the benchmark sections.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qiz {

// The text part of the corpus: the files named by QIZ_BENCH_TEXT (a folder or a file), or else
// plain-text documentation found on this machine, up to `limit` bytes.
std::vector<uint8_t> LoadBenchText(size_t limit);

// Seconds of wall time for `command` run through the shell; negative when it failed.
double TimeCommand(const std::string& command);
// Seconds per call of `work`, best of `rounds`.
template <class Work>
double BestTime(int rounds, Work work);

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
long long FileSize(const std::string& path);



}  // namespace qiz

#include <chrono>

namespace qiz {
template <class Work>
double BestTime(int rounds, Work work) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}
}  // namespace qiz
