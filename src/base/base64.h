#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velotrand::base {

// Standard Base64 alphabet with padding.
std::string Base64Encode(std::span<const std::byte> data);
// Strict: padding required, no characters outside the alphabet (line ends are skipped).
std::expected<std::vector<std::byte>, Error> Base64Decode(std::string_view text);

}  // namespace velotrand::base
