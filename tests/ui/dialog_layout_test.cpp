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

namespace qiz {
namespace {

// A right-to-left translation once mirrored the layout but showed paths reversed and the texts'
// paragraphs in left-to-right order.
TEST(ReadingOrderFor, TextAreasRightToLeftPathsLeftToRight) {
  EXPECT_EQ(ReadingOrderFor(ControlKind::TextArea, true), ReadingOrder::RightToLeft);
  EXPECT_EQ(ReadingOrderFor(ControlKind::PathField, true), ReadingOrder::LeftToRight);
  EXPECT_EQ(ReadingOrderFor(ControlKind::Other, true), ReadingOrder::Unchanged);
  for (ControlKind kind : {ControlKind::TextArea, ControlKind::PathField, ControlKind::Other}) {
    EXPECT_EQ(ReadingOrderFor(kind, false), ReadingOrder::Unchanged);
  }
}

// The password prompt: a one-line label whose German text needs two lines, the file name label
// and the edit field below it, the buttons at the bottom, and a control beside the label.
TEST(GrowLabels, GrownLabelsPushTheControlsBelowThemDown) {
  LayoutRect controls[] = {
      {10, 10, 290, 23},   // 0: the label (13 high)
      {10, 26, 290, 39},   // 1: the file name label
      {10, 42, 290, 62},   // 2: the edit field
      {300, 10, 360, 30},  // 3: beside the label: stays
      {150, 80, 220, 100}, // 4: a button
  };
  LabelGrowth labels[] = {{0, 26}, {1, 13}};  // the second fits already
  EXPECT_EQ(GrowLabels(labels, 2, controls, 5), 13);
  EXPECT_EQ(controls[0].top, 10);
  EXPECT_EQ(controls[0].bottom, 36);
  EXPECT_EQ(controls[1].top, 39);
  EXPECT_EQ(controls[1].bottom, 52);
  EXPECT_EQ(controls[2].top, 55);
  EXPECT_EQ(controls[3].top, 10);
  EXPECT_EQ(controls[3].bottom, 30);
  EXPECT_EQ(controls[4].top, 93);
  EXPECT_EQ(controls[4].bottom, 113);

  // Two labels growing: what is below both moves by both, whatever their order.
  LayoutRect two[] = {{0, 0, 100, 10}, {0, 20, 100, 30}, {0, 40, 100, 50}};
  LabelGrowth both[] = {{1, 25}, {0, 15}};
  EXPECT_EQ(GrowLabels(both, 2, two, 3), 20);
  EXPECT_EQ(two[0].bottom, 15);
  EXPECT_EQ(two[1].top, 25);
  EXPECT_EQ(two[1].bottom, 50);
  EXPECT_EQ(two[2].top, 60);

  // Nothing grows: nothing moves; an index out of range is ignored.
  LayoutRect same[] = {{0, 0, 100, 10}, {0, 20, 100, 30}};
  LabelGrowth none[] = {{0, 10}, {7, 99}};
  EXPECT_EQ(GrowLabels(none, 2, same, 2), 0);
  EXPECT_EQ(same[1].top, 20);
}

}  // namespace
}  // namespace qiz
