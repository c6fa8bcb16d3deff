#pragma once

#include <string>
#include <string_view>

namespace velotrand::base {

// The Unicode simple lower-case mapping of one code point.
char32_t ToLower(char32_t rune);

// `s` (UTF-8) with every code point lowered; bad bytes become U+FFFD.
std::string ToLower(std::string_view s);

}  // namespace velotrand::base
