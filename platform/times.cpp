/*
 * Calendar helpers around TimeStamp: leap years and day-of-year counts, packing to and from DOS
 * times, and comparisons in which an unset time (year 0) counts as file time 0.
 */
#include "platform/times.h"

namespace qiz {

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int32_t YearDayOf(int32_t year, int32_t month, int32_t day) {
  static const int32_t monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t yearDay = day - 1;
  // Adds the lengths of the months before month, capped at 12; 2024-03-01 gives 0 + 31 + 28 + 1
  // for the leap day = 60.
  for (int32_t m = 1; m < month && m <= 12; m++) yearDay += monthDays[m - 1];
  if (month > 2 && IsLeapYear(year)) yearDay++;
  return yearDay;
}

uint64_t ToFileTime64(const TimeStamp& t) { return t.year == 0 ? 0 : ToFileTime(t); }

void FromDosTime(TimeStamp& t, uint32_t dosTime) {
  // DOS times hold seconds halved, so 34 is stored as 17 and an odd second comes back one less.
  t.second = int32_t(dosTime & 0x1F) * 2;
  t.minute = int32_t((dosTime >> 5) & 0x3F);
  t.hour = int32_t((dosTime >> 11) & 0x1F);
  t.day = int32_t((dosTime >> 16) & 0x1F);
  t.month = int32_t((dosTime >> 21) & 0x0F);
  t.year = int32_t(dosTime >> 25) + 1980;
  t.remainder = 0;
}

uint32_t ToDosTime(const TimeStamp& t) {
  return uint32_t(t.second / 2) | uint32_t(t.minute) << 5 | uint32_t(t.hour) << 11 | uint32_t(t.day) << 16 |
         uint32_t(t.month) << 21 | uint32_t(t.year - 1980) << 25;
}

bool IsNewer(const TimeStamp& a, const TimeStamp& b) { return ToFileTime64(a) > ToFileTime64(b); }

bool IsSame(const TimeStamp& a, const TimeStamp& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.remainder == b.remainder;
}

// IsSame compares the fields themselves, weekDay and yearDay excluded, while IsNewer goes through
// file times.
bool IsSameOrNewer(const TimeStamp& a, const TimeStamp& b) { return IsNewer(a, b) || IsSame(a, b); }

}  // namespace qiz
