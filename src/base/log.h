#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/format.h"

namespace velotrand::base {

inline constexpr std::size_t kLogLineLimit = 2000;

// Writes one whole line: "2026/12/15 09:30:05 message". A message longer than
// kLogLineLimit bytes is cut there and marked. Safe from every thread.
void Log(std::string_view message);

template <class... Args>
void Logf(std::string_view pattern, const Args&... args) {
  Log(Fmt(pattern, args...));
}

// Sends later lines to `out` (owned by the caller, kept open for the rest of
// the process); nullptr sends them to standard error again.
void SetLogOutput(std::FILE* out);

// Sends later lines to the file at `path`, appended. When a line would take
// the file past `limit` bytes, the file becomes `path` + ".1" (replacing an
// older one) and a new file is started. `opened` is called with every file
// the log opens, before lines go to it. An error when the file cannot be opened.
std::expected<void, Error> SetLogFile(const std::filesystem::path& path, std::uint64_t limit,
                                      std::function<void(std::FILE*)> opened);

// Outside input as a log shows it: at most `keep` bytes (never half a
// character), marked, with the whole length when it was cut: «abc…» (70000 bytes).
std::string Excerpt(std::string_view text, std::size_t keep = 40);

// The line for `message` at the local time `local`, line end included.
std::string FormatLogLine(const std::tm& local, std::string_view message);

}  // namespace velotrand::base
