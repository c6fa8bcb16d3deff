#include "report/file_tail.h"

#include "base/file_io.h"

namespace velotrand::report {

// The whole file is read through the project's reader, which on Windows lets
// the log's writer rename it (its rotation) while it is open here; logs are
// bounded (10 MiB), so this costs little.
std::expected<std::optional<std::string>, base::Error> ReadTail(const std::filesystem::path& path,
                                                                std::uint64_t limit) {
  auto text = base::ReadFile(path);
  if (!text) {
    if (text.error().Is(base::ErrNotExist())) return std::nullopt;
    return std::unexpected(text.error());
  }
  if (text->size() <= limit) return std::move(*text);
  // One byte before the kept part tells whether it starts a line.
  const std::size_t before = text->size() - static_cast<std::size_t>(limit) - 1;
  const std::size_t lineFeed = text->find('\n', before);
  if (lineFeed == std::string::npos) return std::string();
  return text->substr(lineFeed + 1);
}

}  // namespace velotrand::report
