#include "extract/pending_folders.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archive_fixtures.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::MakeTime;
using testing::ScratchFolder;
using testing::WriteFile;

time_t ModifiedSeconds(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

time_t UnixSeconds(const TimeStamp& t) { return time_t(ToFileTime(t) / 10000000 - 11644473600); }

void SetModified(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The later settings of a folder noted twice win, and a name that no longer holds a folder is
// left as it is.
TEST(PendingFoldersTest, AppliesTheLastSettingsToWhatIsStillAFolder) {
  ScratchFolder scratch;
  const std::string a = scratch / "a", b = scratch / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  const TimeStamp early = MakeTime(2003, 1, 2, 3, 4, 5), late = MakeTime(2011, 6, 7, 8, 9, 10);

  PendingFolders pending(Session());
  ASSERT_TRUE(pending.add(a.c_str(), nullptr, early, 0x10));
  ASSERT_TRUE(pending.add(b.c_str(), nullptr, early, 0x10));
  ASSERT_TRUE(pending.add(a.c_str(), nullptr, late, 0x10));
  fs::remove(b);
  WriteFile(b, "now a file");
  SetModified(b, 1234567890);

  pending.applyAll();
  EXPECT_EQ(ModifiedSeconds(a), UnixSeconds(late));
  EXPECT_EQ(ModifiedSeconds(b), 1234567890);
  EXPECT_EQ(pending.count(), 0u);
}

// Past the budget nothing more is noted (the extractor then sets the folder at once), and what
// was noted is still applied.
TEST(PendingFoldersTest, BudgetStopsNotingButKeepsWhatWasNoted) {
  ScratchFolder scratch;
  const TimeStamp when = MakeTime(2005, 5, 5, 5, 5, 5);
  PendingFolders pending(Session(), 4096);
  std::string first;
  uint32_t noted = 0;
  for (int i = 0; i < 200; i++) {
    const std::string folder = scratch / ("folder" + std::to_string(i));
    fs::create_directories(folder);
    if (!pending.add(folder.c_str(), nullptr, when, 0x10)) break;
    if (i == 0) first = folder;
    noted++;
  }
  EXPECT_GT(noted, 0u);
  EXPECT_LT(noted, 200u);
  EXPECT_EQ(pending.count(), noted);
  EXPECT_FALSE(pending.setSecurity(std::vector<uint8_t>(4096).data(), 4096));

  pending.applyAll();
  EXPECT_EQ(ModifiedSeconds(first), UnixSeconds(when));
}

}  // namespace
}  // namespace qiz
