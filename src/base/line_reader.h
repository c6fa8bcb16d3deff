#pragma once

#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace velotrand::base {

inline constexpr std::size_t kMaxLineBytes = 1u << 20;

// Reads a text file line by line. A line ends at a line feed; a carriage
// return before it is dropped; the last line may lack its line feed. A line
// longer than kMaxLineBytes is skipped (without holding it whole in memory)
// and reading goes on after it.
class LineReader {
 public:
  static std::expected<LineReader, Error> Open(const std::filesystem::path& path);

  // The next line; nothing at the end of the file.
  std::expected<std::optional<std::string>, Error> Next();
  // How many over-long lines were skipped so far.
  std::size_t Skipped() const { return skipped_; }

 private:
  explicit LineReader(std::unique_ptr<std::ifstream> in) : in_(std::move(in)) {}

  std::unique_ptr<std::ifstream> in_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t skipped_ = 0;
  bool skipping_ = false;  // inside an over-long line, until its line feed
  bool eof_ = false;
};

}  // namespace velotrand::base
