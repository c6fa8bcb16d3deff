#pragma once

#include <cstdint>
#include <span>

namespace velotrand::tray {

// One square image of a tray icon: `Size` rows of `Size` pixels, each 0xAARRGGBB.
struct TrayPixmap {
  int Size;
  const std::uint32_t* Argb;
};

// The violet icon's images (scans are being typed) or the grey one's, smallest first.
std::span<const TrayPixmap> trayPixmaps(bool active);

}  // namespace velotrand::tray
