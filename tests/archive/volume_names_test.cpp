// Names of the volumes of a set: counting in the extension (old scheme) and in the number inside
// the name (new scheme), and where the new scheme finds that number.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/volumes.h"
#include "pack/volume_outputs.h"
#include "platform/text.h"

namespace qiz {
namespace {

std::string Next(const std::string& name, bool oldScheme) {
  char buffer[MaxPathSize];
  CopyText(buffer, sizeof buffer, name.c_str());
  MakeNextVolumeName(buffer, oldScheme);
  return buffer;
}

TEST(VolumeNames, NextNameInEachScheme) {
  struct Case {
    const char* name;
    bool oldScheme;
    const char* next;
  } cases[] = {
      {"a.qiz", true, "a.q00"},
      {"a.q00", true, "a.q01"},
      {"a.q09", true, "a.q10"},
      {"a.q99", true, "a.r00"},
      {"a.Q99", true, "a.R00"},
      {"x.999", true, "x.A00"},
      {"a.exe", true, "a.q00"},
      {"a.SFX", true, "a.q00"},
      {"a", true, "a.q00"},
      {"a.", true, "a.q00"},
      {"dir.v2/a", true, "dir.v2/a.q00"},
      {"a.part1.qiz", false, "a.part2.qiz"},
      {"a.part9.qiz", false, "a.part10.qiz"},
      {"a.part09.qiz", false, "a.part10.qiz"},
      {"vol.part99.qiz", false, "vol.part100.qiz"},
      {"setup.part1.exe", false, "setup.part2.qiz"},
      {"a.part01of10.qiz", false, "a.part02of10.qiz"},
      {"a1.qiz", false, "a2.qiz"},
      {"9.qiz", false, "10.qiz"},
      {"set/9/a.part3.qiz", false, "set/9/a.part4.qiz"},
      {"set-41/a.qiz", false, "set-41/b.qiz"},  // no number in the file name: the folder's stays
      {"set9/9.qiz", false, "set9/10.qiz"},
  };
  for (const Case& c : cases) EXPECT_EQ(Next(c.name, c.oldScheme), c.next) << c.name;
}

TEST(VolumeNames, FindVolumeNumberPicksTheCountingGroup) {
  struct Case {
    const char* name;
    size_t index;
  } cases[] = {
      {"a.part7.qiz", 6},
      {"a.part01of10.qiz", 7},  // the group before "of", not the total
      {"a1.qiz", 1},
      {"a12b34.qiz", 5},        // no '.' before the earlier group: the last group counts
      {"name.qiz", 0},          // no digit at all
      {"v2/name.qiz", 3},       // nor in the file name: a folder's digits do not count
      {"v2.1/x", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(FindVolumeNumber(c.name), c.index) << c.name;
}

TEST(VolumeNames, NameThatWouldOutgrowItsBufferIsLeftAlone) {
  // 1023 characters whose number would need one more digit.
  std::string name = "a.part" + std::string(MaxPathSize - 1 - 10, '9') + ".qiz";
  ASSERT_EQ(name.size(), size_t(MaxPathSize - 1));
  EXPECT_EQ(Next(name, false), name);
  std::string fits = "a.part" + std::string(MaxPathSize - 1 - 11, '9') + ".qiz";
  EXPECT_EQ(Next(fits, false), "a.part1" + std::string(MaxPathSize - 1 - 11, '0') + ".qiz");
}

TEST(VolumeNames, FirstVolumeOfANewSchemeSetCarriesANumber) {
  EXPECT_EQ(FirstVolumeName("out/setup.exe", true), "out/setup.part1.exe");
  EXPECT_EQ(FirstVolumeName("out/setup", true), "out/setup.part1");
  EXPECT_EQ(FirstVolumeName("v2/a.part3.qiz", true), "v2/a.part3.qiz");
  EXPECT_EQ(FirstVolumeName("out/setup.exe", false), "out/setup.exe");
}

}  // namespace
}  // namespace qiz
