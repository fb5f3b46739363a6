#include "platform/dyn_array.h"

#include <gtest/gtest.h>

#include "platform/name_list.h"

namespace qiz {
namespace {

TEST(DynArray, GrowthNumbers) {
  DynArray<uint8_t> a;
  a.Add(1);
  EXPECT_EQ(a.capacity, 32u);
  DynArray<uint32_t> b;
  b.Add(100);
  EXPECT_EQ(b.capacity, 100u);  // 32 would be too small: the new count is taken
  b.Add(1);
  EXPECT_EQ(b.capacity, 157u);  // 100 + 25 + 32
  EXPECT_EQ(b.count, 101u);
  DynArray<WideChar> c;
  c.Add(200);
  EXPECT_EQ(c.capacity, 200u);
  for (uint32_t i = 0; i < 200; i++) c[i] = WideChar(i);
  c.Add(1);  // the content survives the move
  EXPECT_EQ(c[199], 199);
  c.Reset();
  EXPECT_EQ(c.count, 0u);
  EXPECT_EQ(c.capacity, 0u);
}

TEST(NameList, WideFormsStayWithTheirNames) {
  NameList list;
  EXPECT_EQ(list.Append("a", u"A-wide"), 0u);
  EXPECT_EQ(list.Append("b", nullptr), 2u);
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
