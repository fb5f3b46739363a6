// Local time conversions through the C library's time zone rules (64-bit time_t everywhere).
#include <ctime>

#include "platform/posix/posix_times.h"
#include "platform/times.h"

namespace qiz {

namespace {

constexpr int64_t UnitsPerSecond = 10000000;
}  // namespace

// Turns 100-nanosecond units since the file-time epoch into local calendar fields, with the
// sub-second units going to remainder; a time that cannot be converted yields an empty TimeStamp.
void FromFileTime(TimeStamp& t, uint64_t fileTime) {
  int64_t units = int64_t(fileTime) - UnixEpochAsFileTime;
  int64_t seconds = units / UnitsPerSecond;
  int64_t rest = units % UnitsPerSecond;
  // Division truncates toward zero, so times before 1970 are floored: units -1 gives seconds -1
  // and rest 9999999.
  if (rest < 0) {
    rest += UnitsPerSecond;
    seconds--;
  }
  time_t when = time_t(seconds);
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) {
    t = TimeStamp();
    return;
  }
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  t.weekDay = local.tm_wday;
  t.yearDay = YearDayOf(t.year, t.month, t.day);
  t.remainder = int32_t(rest);
}

uint64_t ToFileTime(const TimeStamp& t) {
  struct tm local = {};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hour;
  local.tm_min = t.minute;
  local.tm_sec = t.second;
  local.tm_isdst = -1;
  time_t when = mktime(&local);
  // mktime's -1 is also a real time, one second before the Unix epoch, so it counts as failure
  // only when the normalised date is not 31 December 1969.
  if (when == time_t(-1) && !(local.tm_year == 69 && local.tm_mon == 11 && local.tm_mday == 31)) return 0;
  int64_t units = int64_t(when) * UnitsPerSecond + UnixEpochAsFileTime + t.remainder;
  return units < 0 ? 0 : uint64_t(units);
}

}  // namespace qiz
