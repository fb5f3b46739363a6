// Broken-down local times and their conversions. A "file time" is a 64-bit count of 100-ns units
// since 1601-01-01 UTC (the Windows FILETIME value, on every platform). A DOS time packs a local
// time into 32 bits: second/2 in bits 0-4, minute 5-10, hour 11-15, day 16-20, month 21-24,
// year-1980 25-31.
#pragma once
#include <cstdint>

namespace qiz {

struct TimeStamp {
  int32_t year = 0;  // 0: no time
  int32_t month = 0;  // 1..12
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t remainder = 0;  // part of the second in 100-ns units, below 10,000,000
  int32_t weekDay = 0;  // 0 is Sunday
  int32_t yearDay = 0;  // day of the year counted from 0
};

// UTC file time -> local broken-down time (all fields set).
void FromFileTime(TimeStamp& t, uint64_t fileTime);
// Local broken-down time -> UTC file time (year must be set; an invalid date gives 0).
uint64_t ToFileTime(const TimeStamp& t);
// As ToFileTime, but 0 when `year` is 0.
uint64_t ToFileTime64(const TimeStamp& t);
// Sets date and time fields from a DOS time; remainder 0, weekDay and yearDay untouched.
void FromDosTime(TimeStamp& t, uint32_t dosTime);
uint32_t ToDosTime(const TimeStamp& t);
bool IsLeapYear(int32_t year);
// a later than b by ToFileTime64 (an unset time counts as 0).
bool IsNewer(const TimeStamp& a, const TimeStamp& b);
// Year to remainder all equal.
bool IsSame(const TimeStamp& a, const TimeStamp& b);
bool IsSameOrNewer(const TimeStamp& a, const TimeStamp& b);

// Day of the year counted from 0 for a calendar date.
int32_t YearDayOf(int32_t year, int32_t month, int32_t day);

}  // namespace qiz
