// Geometry of a localised dialog: the scale factors a translation can carry ("W*H", percent) and
// where each control moves when the dialog is scaled. Portable arithmetic for DialogHook.
#pragma once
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

}  // namespace qiz
