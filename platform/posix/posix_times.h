// File times (100-ns units since 1601 UTC) <-> POSIX timespec, for the POSIX backend only.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace qiz {

constexpr int64_t UnixEpochAsFileTime = 116444736000000000ll;

// A null time gives UTIME_OMIT, so utimensat/futimens leave it unchanged.
inline timespec ToTimespec(const uint64_t* fileTime) {
  timespec ts;
  if (fileTime == nullptr) {
    ts.tv_sec = 0;
    ts.tv_nsec = UTIME_OMIT;
    return ts;
  }
  int64_t units = int64_t(*fileTime) - UnixEpochAsFileTime;
  int64_t seconds = units / 10000000;
  int64_t rest = units % 10000000;
  if (rest < 0) {
    rest += 10000000;
    seconds--;
  }
  ts.tv_sec = time_t(seconds);
  ts.tv_nsec = long(rest * 100);
  return ts;
}

inline uint64_t FromTimespec(const timespec& ts) {
  int64_t units = int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + UnixEpochAsFileTime;
  return units < 0 ? 0 : uint64_t(units);
}

}  // namespace qiz
