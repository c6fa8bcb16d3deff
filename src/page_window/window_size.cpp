/*
 * Turns a wanted window size into a rectangle centred in one monitor's work area. Each length is
 * scaled, limited to the area and set in the middle of the space left: 800 at 144 dpi becomes
 * 1200.
 */
#include "page_window/window_size.h"

#include <algorithm>
#include <cstdint>

namespace velotrand::page_window {

namespace {

// `length` device-independent pixels in screen pixels at `dpi`, rounded to the nearest.
int scaled(int length, int dpi) { return static_cast<int>((std::int64_t{length} * dpi + kBaseDpi / 2) / kBaseDpi); }

}  // namespace

ScreenRect CenteredWindowRect(int width, int height, int dpi, const ScreenRect& workArea) {
  if (dpi <= 0) dpi = kBaseDpi;
  // The inner max keeps the upper bound at zero or more; std::clamp needs its low bound not above
  // its high one.
  const int across = std::clamp(scaled(width, dpi), 0, std::max(0, workArea.Width()));
  const int down = std::clamp(scaled(height, dpi), 0, std::max(0, workArea.Height()));
  const int left = workArea.Left + (workArea.Width() - across) / 2;
  const int top = workArea.Top + (workArea.Height() - down) / 2;
  return {left, top, left + across, top + down};
}

}  // namespace velotrand::page_window
