/*
 * Converts between 64-bit UTC file times and local broken-down TimeStamp values. FromFileTime
 * keeps the sub-second part as remainder, in 100-nanosecond units, and ToFileTime adds it back
 * before turning local time into UTC.
 */
#include <windows.h>

#include "platform/times.h"
#include "platform/win32/win32_names.h"

namespace qiz {

void FromFileTime(TimeStamp& t, uint64_t fileTime) {
  FILETIME utc = ToFileTimeStruct(fileTime), local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) {
    // A time that cannot be converted gives an all-default TimeStamp.
    t = TimeStamp();
    return;
  }
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.weekDay = st.wDayOfWeek;
  t.yearDay = YearDayOf(t.year, t.month, t.day);
  st.wMilliseconds = 0;
  FILETIME whole;
  SystemTimeToFileTime(&st, &whole);
  // The sub-second part is the local time minus the same time rebuilt without milliseconds; it is
  // under 10,000,000 units, so the low 32-bit difference is exact even across a carry.
  t.remainder = int32_t(local.dwLowDateTime - whole.dwLowDateTime);
}

uint64_t ToFileTime(const TimeStamp& t) {
  SYSTEMTIME st = {};
  st.wYear = WORD(t.year);
  st.wMonth = WORD(t.month);
  st.wDay = WORD(t.day);
  st.wHour = WORD(t.hour);
  st.wMinute = WORD(t.minute);
  st.wSecond = WORD(t.second);
  FILETIME local, utc;
  if (!SystemTimeToFileTime(&st, &local)) return 0;
  uint64_t withRemainder = FromFileTimeStruct(local) + uint32_t(t.remainder);
  local = ToFileTimeStruct(withRemainder);
  if (!LocalFileTimeToFileTime(&local, &utc)) return 0;
  return FromFileTimeStruct(utc);
}

}  // namespace qiz
