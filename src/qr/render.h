#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "qr/qr_code.h"

namespace velotrand::qr {

inline constexpr int kQuietZoneModules = 4;

// A square PNG of the QR code for `text`: black modules of whole pixels on white, centred, with at least
// four modules of white around them. The image is minPixels wide, or exactly wide enough for one pixel
// per module and the quiet zone when that is more.
std::expected<std::vector<std::byte>, base::Error> QrPng(std::string_view text, ErrorCorrection level,
                                                         int minPixels = 320);

}  // namespace velotrand::qr
