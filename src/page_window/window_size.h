#pragma once

namespace velotrand::page_window {

// A rectangle in screen pixels; Right and Bottom lie just past it.
struct ScreenRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The dots per inch at which a device-independent pixel is one screen pixel.
inline constexpr int kBaseDpi = 96;

// Where a window `width` × `height` device-independent pixels large goes on a monitor
// of `dpi` dots per inch (kBaseDpi when not positive): scaled to the monitor, cut to
// its `workArea` where larger, and centred in it.
ScreenRect CenteredWindowRect(int width, int height, int dpi, const ScreenRect& workArea);

}  // namespace velotrand::page_window
