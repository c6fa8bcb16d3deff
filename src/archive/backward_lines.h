#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velotrand::archive {

// Reads the lines of a file from a point towards its start, holding one line
// (and at most one read piece more) in memory whatever the file's size. Only
// whole lines count: bytes after the last line feed are a line still being
// written. Lines longer than base::kMaxLineBytes are skipped.
class BackwardLines {
 public:
  // Reads the lines that end before `limit` (a byte offset; the file's end
  // when absent or larger).
  static std::expected<BackwardLines, base::Error> Open(const std::filesystem::path& path,
                                                        std::optional<std::uint64_t> limit = std::nullopt);

  // The line before the one returned last, without its line end (a carriage
  // return before the line feed is dropped); nothing at the file's start.
  // The text stays valid until the next call.
  std::expected<std::optional<std::string_view>, base::Error> Previous();
  // Where the line returned last starts: reading again from there (as
  // `limit`) goes on with the line before it.
  std::uint64_t LineStart() const { return end_; }

 private:
  explicit BackwardLines(std::unique_ptr<std::ifstream> in) : in_(std::move(in)) {}
  // Brings the piece of the file before the buffer into it; false at the file's start.
  std::expected<bool, base::Error> readEarlier();
  // The offset just after the last line feed before `offset`, or 0.
  std::expected<std::uint64_t, base::Error> afterLineFeedBefore(std::uint64_t offset);

  std::unique_ptr<std::ifstream> in_;
  std::string buffer_;  // the file's bytes from bufferStart_
  std::uint64_t bufferStart_ = 0;
  std::uint64_t end_ = 0;  // the lines before this offset are still to be read
};

}  // namespace velotrand::archive
