#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/error.h"

namespace velotrand::base {

// Starts `program` (found through the executable search path) with the
// arguments as a list, without a shell, and does not wait for it to end.
// The error is that of starting it, for example when the program is not found.
std::expected<void, Error> StartProgram(const std::string& program, const std::vector<std::string>& args);

// The Windows command line that hands `args` to a program exactly as given.
std::wstring QuoteCommandLine(const std::vector<std::wstring>& args);

}  // namespace velotrand::base
