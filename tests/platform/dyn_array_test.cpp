#include "platform/dyn_array.h"

#include <gtest/gtest.h>

#include "platform/name_list.h"
#include "tests/support/session_fixture.h"

namespace qiz {
namespace {

TEST(DynArray, GrowthNumbers) {
  DynArray<uint8_t> a;
  EXPECT_TRUE(a.Add(1));
  EXPECT_EQ(a.capacity, 32u);
  DynArray<uint32_t> b;
  EXPECT_TRUE(b.Add(100));
  EXPECT_EQ(b.capacity, 100u);  // 32 would be too small: the new count is taken
  EXPECT_TRUE(b.Add(1));
  EXPECT_EQ(b.capacity, 157u);  // 100 + 25 + 32
  EXPECT_EQ(b.count, 101u);
  DynArray<WideChar> c;
  EXPECT_TRUE(c.Add(200));
  EXPECT_EQ(c.capacity, 200u);
  for (uint32_t i = 0; i < 200; i++) c[i] = WideChar(i);
  EXPECT_TRUE(c.Add(1));  // the content survives the move
  EXPECT_EQ(c[199], 199);
  c.Reset();
  EXPECT_EQ(c.count, 0u);
  EXPECT_EQ(c.capacity, 0u);
}

using DynArrayTest = SessionTest;

// Growth that cannot be had is handed back as a value, with nothing said: the array keeps its
// elements, and reporting it is for the owner, which knows its run.
TEST_F(DynArrayTest, GrowthBeyondMemoryIsAValue) {
  DynArray<uint32_t> a;
  ASSERT_TRUE(a.Push(7));
  EXPECT_FALSE(a.Add(UINT32_MAX / 2));  // more than 4 GB of elements
  EXPECT_EQ(a.count, 1u);
  EXPECT_EQ(a[0], 7u);
  EXPECT_EQ(StopCode(Session()), ExitCode::Ok);
  EXPECT_TRUE(ui.lines.empty());
  EXPECT_FALSE(a.Add(UINT32_MAX));  // the count itself would wrap
  EXPECT_EQ(a.count, 1u);
}

TEST(NameList, WideFormsStayWithTheirNames) {
  NameList list;
  EXPECT_TRUE(list.Append("a", u"A-wide"));
  EXPECT_EQ(list.texts.count, 2u);
  EXPECT_TRUE(list.Append("b", nullptr));
  list.Append("c", u"");  // an empty wide form counts as none
  list.Append("d", u"D-wide");
  EXPECT_EQ(list.itemCount, 4u);

  const char* text;
  const WideChar* wide;
  const char* names[] = {"a", "b", "c", "d"};
  const WideChar* wides[] = {u"A-wide", nullptr, nullptr, u"D-wide"};
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 4; i++) {
      ASSERT_TRUE(list.ReadNext(&text, &wide));
      EXPECT_STREQ(text, names[i]);
      if (wides[i] == nullptr) {
        EXPECT_EQ(wide, nullptr) << i;
      } else {
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(WideEqual(wide, wides[i]), 0) << i;
      }
    }
    EXPECT_FALSE(list.ReadNext(&text, &wide));
    list.RestartReading();
  }

  char buffer[3];
  WideChar wideBuffer[3];
  ASSERT_TRUE(list.ReadNextCopy(buffer, wideBuffer, 3));
  EXPECT_EQ(WideEqual(wideBuffer, u"A-"), 0);  // cut to the buffer
  ASSERT_TRUE(list.ReadNextCopy(buffer, wideBuffer, 3));
  EXPECT_STREQ(buffer, "b");
  EXPECT_EQ(wideBuffer[0], 0);

  list.Clear();
  EXPECT_EQ(list.itemCount, 0u);
  EXPECT_FALSE(list.ReadNext(&text, &wide));
}

}  // namespace
}  // namespace qiz
