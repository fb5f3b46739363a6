/*
 * Does the integer arithmetic for scaling a localised dialog. It reads "W*H" percentages, derives
 * the frame from the window and client rectangles, and scales the dialog and each child with
 * truncating division by 100. It also chooses a control's reading order and moves controls below
 * labels that need more height. The FrameSize from DialogFrame is the input for both
 * ScaledDialogSize and ScaleChild.
 */
#include "ui/dialog_layout.h"

#include <cstring>
#include <vector>

namespace qiz {

namespace {

// Leading decimal digits of `text` as a number; 0 without digits. Saturates instead of
// overflowing on absurd translations.
int32_t LeadingNumber(const char* text) {
  int32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Once value passes 100000, further digits are ignored: "1234567" gives 123456, and nothing
    // can exceed 1000009.
    value = value > 100000 ? value : value * 10 + (*text - '0');
  }
  return value;
}

}  // namespace

ScaleFactors ParseScaleFactors(const char* value) {
  ScaleFactors scale;
  const char* star = strchr(value, '*');
  // "150*" gives width 150 and height 0, because no digits follow the "*".
  if (star == nullptr) return scale;
  scale.width = LeadingNumber(value);
  scale.height = LeadingNumber(star + 1);
  return scale;
}

FrameSize DialogFrame(const LayoutRect& window, const LayoutRect& client) {
  // Example: a window 300 wide with a client 290 wide gives a frame width of 300 + 1 - 290 = 11.
  return FrameSize{window.width() + 1 - client.width(), window.height() + 1 - client.height()};
}

void ScaledDialogSize(const LayoutRect& client, FrameSize frame, ScaleFactors scale,
                      int32_t& width, int32_t& height) {
  // Example: a client 200 wide at 150% with frame 11 gives 200 * 150 / 100 + 11 = 311.
  width = client.width() * scale.width / 100 + frame.width;
  height = client.height() * scale.height / 100 + frame.height;
}

ChildPlacement ScaleChild(const LayoutRect& child, const LayoutRect& dialog, FrameSize frame,
                          ScaleFactors scale) {
  ChildPlacement placement;
  // The screen offset loses half the frame width and the whole frame height before scaling:
  // child.left 120, dialog.left 100, frame 10 at 150% gives (120 - 100 - 5) * 150 / 100 = 22.
  placement.left = (child.left - dialog.left - frame.width / 2) * scale.width / 100;
  placement.top = (child.top - dialog.top - frame.height) * scale.height / 100;
  // The +1 matches the one in DialogFrame: a child 49 wide at 200% becomes 100.
  placement.width = (child.width() + 1) * scale.width / 100;
  placement.height = (child.height() + 1) * scale.height / 100;
  return placement;
}

ReadingOrder ReadingOrderFor(ControlKind kind, bool rightToLeft) {
  if (!rightToLeft) return ReadingOrder::Unchanged;
  switch (kind) {
    case ControlKind::TextArea: return ReadingOrder::RightToLeft;
    case ControlKind::PathField: return ReadingOrder::LeftToRight;
    case ControlKind::Other: break;
  }
  return ReadingOrder::Unchanged;
}

int32_t GrowLabels(const LabelGrowth* labels, size_t labelCount, LayoutRect* controls, size_t controlCount) {
  // Shifts are decided on the original positions, so the order of the labels does not matter and
  // a control below two grown labels moves by both.
  int32_t total = 0;
  std::vector<int32_t> shift(controlCount, 0), grow(controlCount, 0);
  for (size_t l = 0; l < labelCount; ++l) {
    const size_t index = labels[l].control;
    // A label index outside the controls is skipped, not an error.
    if (index >= controlCount) continue;
    const LayoutRect label = controls[index];
    const int32_t growth = labels[l].needed - label.height();
    // Labels already tall enough neither grow nor move anything.
    if (growth <= 0) continue;
    total += growth;
    grow[index] += growth;
    for (size_t c = 0; c < controlCount; ++c) {
      // Tops are compared with the label's original bottom: with a bottom at 50 growing by 20, a
      // control at top 50 moves to 70, while one at 49 stays.
      if (c != index && controls[c].top >= label.bottom) shift[c] += growth;
    }
  }
  for (size_t c = 0; c < controlCount; ++c) {
    controls[c].top += shift[c];
    // A grown label's bottom moves by its own growth plus any shift from labels above it.
    controls[c].bottom += shift[c] + grow[c];
  }
  // The total adds every growth, so two labels side by side that each grow by 10 make the dialog
  // 20 taller.
  return total;
}

}  // namespace qiz
