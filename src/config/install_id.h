#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velotrand::config {

// A random (version 4) UUID in lowercase text, 8-4-4-4-12 digits.
std::expected<std::string, base::Error> newUUID();

// True for exactly 36 bytes with "-" at 8, 13, 18 and 23 and lowercase hexadecimal elsewhere.
bool IsWellFormedInstallID(std::string_view id);

}  // namespace velotrand::config
