// Geometry of a localised dialog: the scale factors a translation can carry ("W*H", percent) and
// where each control moves when the dialog is scaled. Portable arithmetic for DialogHook.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qiz {

struct ScaleFactors {
  int32_t width = 100;   // percent
  int32_t height = 100;  // percent
  bool scaling() const { return width != 100 || height != 100; }
};

// Reads "W*H": W the decimal digits at the start, H the digits after the "*" (no digits give 0).
// Without a "*" both stay 100.
ScaleFactors ParseScaleFactors(const char* value);

struct LayoutRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
};

// Frame sizes of a dialog from its window and client rectangles: window size + 1 - client size.
struct FrameSize {
  int32_t width = 0;
  int32_t height = 0;
};
FrameSize DialogFrame(const LayoutRect& window, const LayoutRect& client);

// The dialog's new outer size: the client area scaled, plus the frame.
void ScaledDialogSize(const LayoutRect& client, FrameSize frame, ScaleFactors scale,
                      int32_t& width, int32_t& height);

// Where a control goes in client coordinates when the dialog is scaled. `child` and `dialog` are
// window rectangles in screen coordinates; `frame` is the dialog frame whose height has already
// lost the dialog-frame border.
struct ChildPlacement {
  int32_t left, top, width, height;
};
ChildPlacement ScaleChild(const LayoutRect& child, const LayoutRect& dialog, FrameSize frame,
                          ScaleFactors scale);

// The kinds of control whose reading order a right-to-left dialog sets.
enum class ControlKind : int32_t {
  TextArea,   // a multi-line text: introduction, license, log
  PathField,  // a path or file name: destination box, volume name, a path label, file names
  Other,      // buttons, labels, pictures: left as the mirrored layout makes them
};

enum class ReadingOrder : int32_t { Unchanged, RightToLeft, LeftToRight };

// Reading order of a control in a right-to-left dialog: text areas read right to left, so their
// paragraphs come in the translation's order; paths and names read left to right, so that
// "C:\Program Files\Product" is not shown reversed; the rest is left alone. A left-to-right
// dialog leaves every control unchanged.
ReadingOrder ReadingOrderFor(ControlKind kind, bool rightToLeft);

// A dialog's one-line label whose (translated) text needs more room than the label has. Labels
// grow downwards to the height their wrapped text needs; every control that starts at or below
// the bottom of a grown label moves down by the growth, and the dialog grows by the sum of them.
struct LabelGrowth {
  size_t control = 0;   // index of the label in the controls
  int32_t needed = 0;   // height its wrapped text needs
};

// Applies the growth of `labels` to `controls` (client rectangles of every control of the dialog,
// the labels among them), changing them in place. Returns how much taller the dialog must be.
int32_t GrowLabels(const LabelGrowth* labels, size_t labelCount, LayoutRect* controls, size_t controlCount);

}  // namespace qiz
