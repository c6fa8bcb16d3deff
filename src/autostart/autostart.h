#pragma once

#include <expected>
#include <string_view>

#include "base/error.h"

// Starting this program hidden (with --background) when the user signs in.
// `exe` is the full path of the running program file, as UTF-8.
namespace velotrand::autostart {

// True when the sign-in entry starts exactly this program file with
// --background; an entry for another copy, or any failure to read, is false.
bool Enabled(std::string_view exe);

// Writes (on) or removes (off) the sign-in entry. Removing an entry that is
// not there succeeds.
std::expected<void, base::Error> Set(std::string_view exe, bool on);

}  // namespace velotrand::autostart
