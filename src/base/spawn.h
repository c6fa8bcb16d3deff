#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "base/error.h"

namespace velotrand::base {

// Starts `program` (found through the executable search path) with the
// arguments as a list, without a shell, and does not wait for it to end.
// The error is that of starting it, for example when the program is not found.
std::expected<void, Error> StartProgram(const std::string& program, const std::vector<std::string>& args);

namespace detail {
// Started programs not yet reaped (on Windows, where nothing waits for them, none).
std::size_t UnreapedPrograms();
// Ends the thread that reaps started programs and joins it; the next start begins it again.
void StopReapingPrograms();
}  // namespace detail

// The Windows command line that hands `args` to a program exactly as given.
std::wstring QuoteCommandLine(const std::vector<std::wstring>& args);

}  // namespace velotrand::base
