#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace velotrand::agent {

// The file operations the history file is written with; tests pass their own
// to fail a write half way.
class HistoryDisk {
 public:
  virtual ~HistoryDisk() = default;
  // Adds `data` at the end of the file, creating it when missing. After a
  // failure the file may end with part of `data`.
  virtual std::expected<void, base::Error> Append(const std::filesystem::path& path, std::string_view data) = 0;
  // Replaces the whole file through a temporary file beside it.
  virtual std::expected<void, base::Error> Replace(const std::filesystem::path& path, std::string_view data) = 0;
  // The size in bytes; an error wrapping ErrNotExist when there is no file.
  virtual std::expected<std::uint64_t, base::Error> Size(const std::filesystem::path& path) = 0;
  // Cuts the file back to its first `size` bytes.
  virtual std::expected<void, base::Error> CutTo(const std::filesystem::path& path, std::uint64_t size) = 0;
};

// The disk itself.
HistoryDisk& RealHistoryDisk();

}  // namespace velotrand::agent
