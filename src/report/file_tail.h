#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace velotrand::report {

// At most `limit` bytes from the end of a text file, starting at a line's
// start: when the file is longer, the line that the limit cuts is left out
// whole. Nothing when the file does not exist.
std::expected<std::optional<std::string>, base::Error> ReadTail(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace velotrand::report
