#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/error.h"

namespace velotrand::qr {

// A PNG file of an 8-bit greyscale image: `pixels` holds height rows of width bytes, 0 black, 255 white.
std::expected<std::vector<std::byte>, base::Error> WritePng(int width, int height,
                                                            std::span<const std::uint8_t> pixels);

}  // namespace velotrand::qr
