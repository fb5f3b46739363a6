/*
 * Tests conversions between TimeStamp, packed DOS times and 64-bit file times, then writes times
 * to a file and a folder on disk and reads them back. TimesTest forces TZ to UTC for each test and
 * afterwards restores the previous value, whether it was set or unset, so local-time conversions
 * give fixed results.
 */
#include "platform/times.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "platform/disk_file.h"
#include "platform/paths.h"
#include "tests/support/session_fixture.h"

namespace qiz {
namespace {

// Local time is UTC inside these tests, so that expected values do not depend on the machine.
class TimesTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    const char* tz = getenv("TZ");
    savedTz = tz != nullptr ? tz : "";
    hadTz = tz != nullptr;
    // tzset must follow each change so the C library rereads TZ.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    // A TZ that was unset before is unset again, not left set to an empty string.
    if (hadTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    SessionTest::TearDown();
  }
  std::string savedTz;
  bool hadTz = false;
};

// The remainder is in 100-nanosecond units, as the traces below show.
TimeStamp Make(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t rem = 0) {
  TimeStamp t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.remainder = rem;
  return t;
}

TEST(DosTime, PacksAndLosesTheOddSecond) {
  uint32_t dos = ToDosTime(Make(2000, 1, 1, 0, 0, 0));
  // The year field counts from 1980, so 2000 stores 20. Month and day sit in bits 21–24 and 16–20,
  // and midnight leaves the low 16 time bits at 0.
  EXPECT_EQ(dos >> 25, 20u);
  EXPECT_EQ((dos >> 21) & 0xF, 1u);
  EXPECT_EQ((dos >> 16) & 0x1F, 1u);
  EXPECT_EQ(dos & 0xFFFF, 0u);
  TimeStamp back;
  // Seconds are stored in 2-second steps, so 59 comes back as 58.
  FromDosTime(back, ToDosTime(Make(2023, 12, 31, 23, 59, 59)));
  EXPECT_TRUE(IsSame(back, Make(2023, 12, 31, 23, 59, 58)));
}

TEST(DosTime, LeapYearsAndYearDays) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  // The year day counts from 0: March 1 is 31 + 29 = 60 in a leap year and 59 otherwise.
  EXPECT_EQ(YearDayOf(2024, 3, 1), 60);
  EXPECT_EQ(YearDayOf(2023, 3, 1), 59);
  EXPECT_EQ(YearDayOf(2023, 1, 1), 0);
}

TEST_F(TimesTest, FileTimesConvertBothWays) {
  // 2021-06-15 12:34:56.1234567 UTC
  TimeStamp t = Make(2021, 6, 15, 12, 34, 56, 1234567);
  uint64_t fileTime = ToFileTime(t);
  // The value counts 100-nanosecond ticks since 1601, and its last seven digits are the remainder.
  EXPECT_EQ(fileTime, 132682340961234567ull);
  TimeStamp back;
  FromFileTime(back, fileTime);
  EXPECT_TRUE(IsSame(back, t));
  EXPECT_EQ(back.weekDay, 2);  // a Tuesday
  // Counted from 0: 151 days through May plus 14 gives 165.
  EXPECT_EQ(back.yearDay, 165);
  // Past 2038 also in the 32-bit build.
  TimeStamp late = Make(2100, 2, 28, 1, 2, 3);
  FromFileTime(back, ToFileTime(late));
  EXPECT_TRUE(IsSame(back, late));
}

TEST_F(TimesTest, NewerAndSame) {
  TimeStamp unset;
  TimeStamp t = Make(1990, 1, 1, 0, 0, 0);
  // An unset stamp gives file time 0, so any set time is newer than it.
  EXPECT_EQ(ToFileTime64(unset), 0u);
  EXPECT_TRUE(IsNewer(t, unset));
  EXPECT_FALSE(IsNewer(unset, t));
  TimeStamp later = t;
  // One tick of remainder is enough to be newer and not the same.
  later.remainder = 1;
  EXPECT_TRUE(IsNewer(later, t));
  EXPECT_FALSE(IsSame(later, t));
  EXPECT_TRUE(IsSameOrNewer(t, t));
}

TEST_F(TimesTest, FileAndFolderTimesKeepSubSecondPrecision) {
  TempFolder folder;
  std::string name = folder.path("f");
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  TimeStamp modified = Make(2010, 5, 6, 7, 8, 9, 1234567);
  TimeStamp accessed = Make(2011, 1, 2, 3, 4, 5);
  file.SetTimes(&modified, nullptr, &accessed);
  file.Close();
  file.createdHere = false;
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1273129689);
  // The remainder 1234567 in 100-ns units is 123456700 ns, so the sub-second part survives on
  // disk.
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
  EXPECT_EQ(st.st_atim.tv_sec, 1293937445);

  FoundFile found;
  ASSERT_TRUE(FindOne(name.c_str(), nullptr, found));
  EXPECT_TRUE(IsSame(found.modified, modified));

  std::string sub = folder.path("d");
  ASSERT_EQ(MakeFolder(sub.c_str(), nullptr, 0), FolderCreated);
  // Folder times are set by path rather than through an open file.
  SetFolderTimes(sub.c_str(), nullptr, &modified, nullptr, nullptr);
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1273129689);
}

}  // namespace
}  // namespace qiz
