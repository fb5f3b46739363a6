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

// The largest PPM model heap, in MB, that the file entries of the archive `path` declare (in the
// first block of their packed data); 0 when none opens a model or the file cannot be read.
// Archives without encryption or volumes, as the benchmarks make them.
uint32_t PeakDeclaredPpmHeapMb(const std::string& path);

// A path quoted for the shell (paths without single quotes).
std::string Quote(const std::string& s);

// What one run of a command cost, or the best of several.
struct Measured {
  double cpu = -1;   // user + system seconds of the command's processes; negative: it failed
  double wall = -1;
  long peakKb = 0;   // largest resident size among them
  int code = -1;     // exit code of the command (128 + the signal that ended it)
  std::vector<double> rounds;  // CPU seconds of every successful run kept with KeepBest
};

// Runs `command` through the shell as a child process and measures it (CPU of the process tree)
// whatever its exit code.
Measured RunAnyExit(const std::string& command);
// RunAnyExit for a command that must succeed: a failure is reported and measures as failed.
Measured Run(const std::string& command);
// Folds a run into `best`: the least CPU and wall time, the largest peak.
void KeepBest(Measured& best, const Measured& m);
// Whether the program `tool` is on the path.
bool Have(const char* tool);
// The middle round (the upper one of the middle two): with the best, it shows how far the load
// of the machine moved a figure. Negative when there is none.
double Median(std::vector<double> v);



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
