#pragma once

#include <expected>
#include <string>

#include "base/error.h"

namespace velotrand::ui {

// 24 random bytes from the system's secure source as 48 lowercase hexadecimal characters.
std::expected<std::string, base::Error> NewToken();

}  // namespace velotrand::ui
