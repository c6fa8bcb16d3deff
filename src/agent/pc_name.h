#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velotrand::agent {

inline constexpr std::size_t kMaxPcName = 100;

// The name to send for this PC: trimmed, the host name when empty, at most
// 100 characters (code points; a byte that is not UTF-8 counts as one).
std::expected<std::string, base::Error> pcName(std::string_view text);

}  // namespace velotrand::agent
