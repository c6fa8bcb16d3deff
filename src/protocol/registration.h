#pragma once

#include <expected>
#include <string_view>

#include "base/error.h"

// The `velotrand:` link scheme, registered for the current user so that a
// clicked link starts this program with the link as its one argument.
// `exe` is the full path of the running program file, as UTF-8.
namespace velotrand::protocol {

// True when the scheme opens exactly this program file; any failure to read
// counts as not registered.
bool Registered(std::string_view exe);

// Points the scheme at this program file. Writes nothing when it already does;
// the first failure stops the writing and is returned.
std::expected<void, base::Error> Register(std::string_view exe);

// Removes the scheme when it opens exactly this program file; one that opens
// another program, or none, is left as it is.
std::expected<void, base::Error> Unregister(std::string_view exe);

}  // namespace velotrand::protocol
