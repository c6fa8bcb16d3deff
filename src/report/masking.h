#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "agent/event.h"

namespace velotrand::report {

// How many characters of a scanned value a masked report still shows.
inline constexpr std::size_t kShownCharacters = 4;

// `value` with every character (code point) but the last kShownCharacters
// replaced by "*": "ÑANDÚ-1234" becomes "******1234". A value of
// kShownCharacters or fewer characters stays whole. Invalid bytes count as one
// character each.
std::string MaskValue(std::string_view value);

// The event with every field that carries the scanned value masked: the value
// itself and what was typed for it.
agent::Event MaskEvent(agent::Event event);

}  // namespace velotrand::report
