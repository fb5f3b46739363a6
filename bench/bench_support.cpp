/*
 * Benchmark helpers: gathering a text corpus from the file system, timing shell commands by CPU
 * time (through getrusage, or a forked child's wait4), small file reads and writes, and scanning
 * an archive's block headers for declared PPM heap sizes. Run and RunAnyExit produce Measured
 * values that KeepBest folds into a best-of record, whose rounds Median summarises. A failure
 * carries a negative cpu throughout, so later steps skip it.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>

#include "bench/bench_support.h"
#include "archive/archive_format.h"

namespace qiz {

namespace {
// Text means no NUL byte and no control byte other than newline, carriage return or tab; an empty
// or unreadable file is not text.
bool LooksLikeText(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return false;
  size_t odd = 0;
  for (uint8_t b : bytes)
    if (b == 0 || (b < 0x20 && b != '\n' && b != '\r' && b != '\t')) ++odd;
  return odd == 0;
}

// An unopenable file yields an empty vector, which LooksLikeText then rejects.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

// stat follows symbolic links. Names are sorted so the corpus comes out in the same order on every
// run. Directories deeper than six levels are not opened, though a regular file inside the last
// opened level is still kept.
void CollectFiles(const std::string& path, std::vector<std::string>& files, int depth) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    files.push_back(path);
    return;
  }
  if (!S_ISDIR(st.st_mode) || depth > 6) return;
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) CollectFiles(path + "/" + name, files, depth + 1);
}
}  // namespace

std::vector<uint8_t> LoadBenchText(size_t limit) {
  std::vector<std::string> files;
  const char* named = std::getenv("QIZ_BENCH_TEXT");
  if (named && *named) {
    CollectFiles(named, files, 0);
  } else {
    CollectFiles("/usr/share/perl", files, 0);
    CollectFiles("/usr/share/doc", files, 0);
  }
  std::vector<uint8_t> text;
  for (const std::string& file : files) {
    // The limit is checked before reading, so the last file taken can overshoot it; the resize
    // below trims the excess.
    if (text.size() >= limit) break;
    std::vector<uint8_t> bytes = ReadWholeFile(file);
    if (!LooksLikeText(bytes)) continue;
    text.insert(text.end(), bytes.begin(), bytes.end());
  }
  if (text.size() > limit) text.resize(limit);
  return text;
}

namespace {
double ChildrenCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
}  // namespace

// RUSAGE_CHILDREN accumulates over every child already waited for, so the difference taken around
// system belongs to this command.
double TimeCommand(const std::string& command) {
  double t0 = ChildrenCpuSeconds();
  int rc = std::system(command.c_str());
  double s = ChildrenCpuSeconds() - t0;
  // A nonzero status from system discards the measured time.
  return rc == 0 ? s : -1.0;
}

double ProcessCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose flushes buffered data, so a failing close also means the write failed.
  return std::fclose(f) == 0 && ok;
}

long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

uint32_t PeakDeclaredPpmHeapMb(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  // If the marker is absent, search returns the end, the cursor starts past the data, the loop
  // never runs and the result is 0.
  const uint8_t* marker = std::search(bytes.data(), bytes.data() + bytes.size(), ArchiveMarker, ArchiveMarker + 7);
  uint64_t at = uint64_t(marker - bytes.data()) + 7;
  uint32_t peak = 0;
  auto get16 = [&](uint64_t i) { return uint32_t(bytes[i] | bytes[i + 1] << 8); };
  // Each header must hold at least 11 bytes: two leading bytes, the type, the flags, the header
  // size and the low 32 bits of the packed size.
  while (at + 11 <= bytes.size()) {
    const uint8_t type = bytes[at + 2];
    const uint32_t flags = get16(at + 3), headSize = get16(at + 5);
    uint64_t packed = (flags & HasDataSize) ? get16(at + 7) | uint64_t(get16(at + 9)) << 16 : 0;
    if (type == FileBlock && (flags & LargeSizes) && at + 36 <= bytes.size())
      packed |= uint64_t(get16(at + 32) | get16(at + 34) << 16) << 32;
    // A header size under 7 would leave the cursor stuck or moving backwards, so the scan stops
    // there, as it does at the end block.
    if (headSize < 7 || type == EndBlock) break;
    const uint64_t data = at + headSize;
    // A PPM block that opens a model: flag bits 0x80 and 0x20, then the heap in MB less one.
    if (type == FileBlock && packed >= 2 && data + 2 <= bytes.size() && (bytes[data] & 0xA0) == 0xA0)
      peak = std::max<uint32_t>(peak, bytes[data + 1] + 1u);
    // The next header follows this block's header and its packed data.
    at = data + packed;
  }
  return peak;
}

Measured RunAnyExit(const std::string& command) {
  Measured m;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Status 127 is reported when the shell itself cannot be started.
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  // A failed fork or wait returns the default Measured, whose negative cpu marks the run as
  // failed.
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return m;
  m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // wait4 reports the child together with the descendants it waited for.
  m.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  m.peakKb = usage.ru_maxrss;
  // A child killed by signal 9, for example, reports code 137.
  m.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

Measured Run(const std::string& command) {
  Measured m = RunAnyExit(command);
  if (m.code == 0) return m;
  std::fprintf(stderr, "bench: failed: %s\n", command.c_str());
  // Only the exit code is carried over, so cpu stays -1 and KeepBest ignores the run.
  Measured failed;
  failed.code = m.code;
  return failed;
}

void KeepBest(Measured& best, const Measured& m) {
  if (m.cpu < 0) return;
  best.rounds.push_back(m.cpu);
  // best starts with negative times, so the first successful run sets both of them.
  if (best.cpu < 0 || m.cpu < best.cpu) best.cpu = m.cpu;
  if (best.wall < 0 || m.wall < best.wall) best.wall = m.wall;
  best.peakKb = std::max(best.peakKb, m.peakKb);
}

// command -v exits nonzero for an unknown tool, which Run reports on stderr and turns into a
// negative cpu.
bool Have(const char* tool) { return Run(std::string("command -v ") + tool + " >/dev/null").cpu >= 0; }

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  // With four rounds this picks index 2, the third smallest.
  return v[v.size() / 2];
}

}  // namespace qiz
