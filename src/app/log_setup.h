#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace velotrand::app {

// Past this size agent.log becomes agent.log.1 and a new agent.log begins.
inline constexpr std::uint64_t kLogFileLimit = 10 * 1024 * 1024;

// Creates the data folder, opens agent.log in it for appending, and makes it
// the log's output and the process's standard error. When the file cannot be
// opened nothing changes and nothing is reported.
void setupLog(const std::filesystem::path& dataDir);

// Points the process's standard-error handle and stream at `logFile`, so that
// what the runtime prints on a crash lands in the log.
void redirectStderr(std::FILE* logFile);

}  // namespace velotrand::app
