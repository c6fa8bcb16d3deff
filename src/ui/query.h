#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velotrand::ui {

// The first value of `key` in the query of a request target, form-decoded
// ("+" is a space); empty when absent or when the target cannot be parsed.
std::string FirstQueryValue(std::string_view target, std::string_view key);
// The same, but nothing when the key is absent (an empty value is present).
std::optional<std::string> QueryValue(std::string_view target, std::string_view key);

}  // namespace velotrand::ui
