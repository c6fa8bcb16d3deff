#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "base/error.h"

namespace velotrand::base {

// Fills `out` from the system's cryptographically secure random source.
std::expected<void, Error> RandomBytes(std::span<std::byte> out);

}  // namespace velotrand::base
