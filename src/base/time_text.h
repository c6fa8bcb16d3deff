#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"

namespace velotrand::base {

// RFC 3339 text in local time: "2026-12-15T09:30:05.25-03:00". Up to nine
// fraction digits with trailing zeros dropped; "Z" when the offset is zero.
std::string FormatRFC3339(TimePoint t);
// The same with an explicit offset from UTC, in seconds.
std::string FormatRFC3339(TimePoint t, long offsetSeconds);

// Reads RFC 3339 date-time text ("Z" or a numeric offset, optional fraction).
std::expected<TimePoint, Error> ParseRFC3339(std::string_view text);

}  // namespace velotrand::base
