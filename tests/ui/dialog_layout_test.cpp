#include "ui/dialog_layout.h"

#include <gtest/gtest.h>

namespace qiz {
namespace {

TEST(ParseScaleFactors, ReadsWidthAndHeightPercent) {
  struct Case {
    const char* value;
    int32_t width, height;
    bool scaling;
  } cases[] = {
      {"120*110", 120, 110, true},
      {"100*100", 100, 100, false},
      {"", 100, 100, false},      // no translation: the empty English text comes back
      {"150", 100, 100, false},   // no "*": unchanged
      {"*90", 0, 90, true},       // no digits give 0
      {"80x*120", 80, 120, true},  // leading digits only
  };
  for (const Case& c : cases) {
    ScaleFactors scale = ParseScaleFactors(c.value);
    EXPECT_EQ(scale.width, c.width) << c.value;
    EXPECT_EQ(scale.height, c.height) << c.value;
    EXPECT_EQ(scale.scaling(), c.scaling) << c.value;
  }
}

TEST(ScaleChild, MovesAndResizesInProportion) {
  // A dialog at 100,100 of 400 x 300 with a client area of 394 x 270.
  LayoutRect window{100, 100, 500, 400};
  LayoutRect client{0, 0, 394, 270};
  FrameSize frame = DialogFrame(window, client);
  EXPECT_EQ(frame.width, 7);
  EXPECT_EQ(frame.height, 31);

  int32_t width = 0, height = 0;
  ScaledDialogSize(client, frame, ParseScaleFactors("120*110"), width, height);
  EXPECT_EQ(width, 394 * 120 / 100 + 7);
  EXPECT_EQ(height, 270 * 110 / 100 + 31);

  frame.height -= 3;  // the dialog-frame border
  LayoutRect child{113, 138, 163, 158};  // 50 x 20 at client 10,10
  ChildPlacement placed = ScaleChild(child, window, frame, ParseScaleFactors("120*110"));
  EXPECT_EQ(placed.left, (113 - 100 - 3) * 120 / 100);
  EXPECT_EQ(placed.top, (138 - 100 - 28) * 110 / 100);
  EXPECT_EQ(placed.width, 51 * 120 / 100);
  EXPECT_EQ(placed.height, 21 * 110 / 100);

  // At 100 % a control keeps its place (one pixel of rounding in the size aside).
  placed = ScaleChild(child, window, frame, ScaleFactors{});
  EXPECT_EQ(placed.left, 10);
  EXPECT_EQ(placed.top, 10);
}

}  // namespace
}  // namespace qiz
