/*
 * Cuts lines out of a buffer that is refilled in 64 KiB chunks. Next serves what lies beyond
 * start_ and reads more only when no line feed is left there. An over-long line is thrown away
 * piece by piece, with skipping_ carrying that state across refills until its end turns up.
 */
#include "base/line_reader.h"

#include <utility>

#include "base/file_io.h"

namespace velotrand::base {

namespace {

constexpr std::size_t kChunkBytes = 64u << 10;

}  // namespace

std::expected<LineReader, Error> LineReader::Open(const std::filesystem::path& path) {
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*in) {
    std::error_code ec;
    const std::string what = "open " + PathToUtf8(path);
    if (!std::filesystem::exists(path, ec) && !ec) return std::unexpected(Error::Wrap(what, ErrNotExist()));
    return std::unexpected(Error(what + ": no se pudo abrir"));
  }
  return LineReader(std::move(in));
}

std::expected<std::optional<std::string>, Error> LineReader::Next() {
  for (;;) {
    const std::size_t end = buffer_.find('\n', start_);
    if (end != std::string::npos || (eof_ && start_ < buffer_.size())) {
      const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
      std::string line = buffer_.substr(start_, stop - start_);
      start_ = end == std::string::npos ? buffer_.size() : end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (std::exchange(skipping_, false)) continue;  // the tail of an over-long line
      // Reached when the line feed arrived in the same chunk that took the line past the limit.
      if (line.size() > kMaxLineBytes) {
        ++skipped_;
        continue;
      }
      return line;
    }
    if (eof_) return std::nullopt;
    // Counted once, however many more chunks the line fills, because skipping_ stays set until its
    // tail is dropped.
    if (buffer_.size() - start_ > kMaxLineBytes) {
      if (!skipping_) ++skipped_;
      skipping_ = true;
      start_ = buffer_.size();
    }
    // Dropping the consumed bytes first keeps the buffer near one maximum line plus one chunk.
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kChunkBytes);
    in_->read(buffer_.data() + had, static_cast<std::streamsize>(kChunkBytes));
    const auto got = static_cast<std::size_t>(in_->gcount());
    buffer_.resize(had + got);
    if (in_->bad()) return std::unexpected(Error("no se pudo leer el historial"));
    if (got == 0 || in_->eof()) eof_ = true;
  }
}

}  // namespace velotrand::base
