#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "base/format.h"

namespace velotrand::base {

// Writes one whole line: "2026/12/15 09:30:05 message". Safe from every thread.
void Log(std::string_view message);

template <class... Args>
void Logf(std::string_view pattern, const Args&... args) {
  Log(Fmt(pattern, args...));
}

// Sends later lines to `out` (owned by the caller, kept open for the rest of
// the process); nullptr sends them to standard error again.
void SetLogOutput(std::FILE* out);

// The line for `message` at the local time `local`, line end included.
std::string FormatLogLine(const std::tm& local, std::string_view message);

}  // namespace velotrand::base
