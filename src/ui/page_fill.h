#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velotrand::ui {

// The page with the server's token put in for "{{Token}}" and its key for
// "{{Key}}". Both are made of letters and digits; a value with any other
// character than an ASCII letter, a digit, '-' or '_' is refused, so that no
// value can end the text or quoted attribute it stands in.
std::expected<std::string, base::Error> FillPage(std::string_view page, std::string_view token, std::string_view key);

}  // namespace velotrand::ui
