#include "report/file_tail.h"

#include <fstream>
#include <system_error>

#include "base/file_io.h"

namespace velotrand::report {

namespace {

base::Error readError(const std::filesystem::path& path) {
  return base::Error("no se pudo leer " + base::PathToUtf8(path));
}

}  // namespace

std::expected<std::optional<std::string>, base::Error> ReadTail(const std::filesystem::path& path,
                                                                std::uint64_t limit) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::unexpected(readError(path));
  const auto size = static_cast<std::uint64_t>(in.tellg());
  // One byte before the kept part tells whether it starts a line.
  const bool cut = size > limit;
  const std::uint64_t start = cut ? size - limit - 1 : 0;
  std::string text(size - start, '\0');
  in.seekg(static_cast<std::streamoff>(start));
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    // The file may have shrunk since its size was read (its writer started a new one).
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (!cut) return text;
  const std::size_t lineFeed = text.find('\n');
  if (lineFeed == std::string::npos) return std::string();
  return text.substr(lineFeed + 1);
}

}  // namespace velotrand::report
