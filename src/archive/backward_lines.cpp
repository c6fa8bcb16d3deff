/*
 * Walks a file backwards, line by line, through a buffer that grows at its front and is cut at its
 * back. Open finds the end of the last whole line before the limit; each Previous then looks for
 * the line feed before that point and moves end_ there. With "ab\ncd\nxy", Open sets end_ to 6,
 * and Previous returns "cd" (end_ 3), then "ab" (end_ 0), then nothing.
 */
#include "archive/backward_lines.h"

#include <algorithm>

#include "base/file_io.h"
#include "base/line_reader.h"

namespace velotrand::archive {

namespace {

constexpr std::uint64_t kPiece = 64 * 1024;

base::Error readError(const char* what) { return base::Error(std::string("archivo del historial: ") + what); }

}  // namespace

std::expected<BackwardLines, base::Error> BackwardLines::Open(const std::filesystem::path& path,
                                                              std::optional<std::uint64_t> limit) {
  auto size = base::FileSize(path);
  if (!size) return std::unexpected(size.error());
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*in) return std::unexpected(base::Error("open " + base::PathToUtf8(path)));
  BackwardLines lines(std::move(in));
  const std::uint64_t from = std::min(limit.value_or(*size), *size);
  lines.bufferStart_ = from;
  auto end = lines.afterLineFeedBefore(from);
  if (!end) return std::unexpected(end.error());
  lines.end_ = *end;
  return lines;
}

std::expected<bool, base::Error> BackwardLines::readEarlier() {
  if (bufferStart_ == 0) return false;
  const std::uint64_t n = std::min(kPiece, bufferStart_);
  std::string piece(static_cast<std::size_t>(n), '\0');
  // Clears any state left by an earlier read, as seekg does nothing on a failed stream.
  in_->clear();
  in_->seekg(static_cast<std::streamoff>(bufferStart_ - n));
  if (!in_->read(piece.data(), static_cast<std::streamsize>(n))) return std::unexpected(readError("lectura corta"));
  buffer_.insert(0, piece);
  bufferStart_ -= n;
  return true;
}

std::expected<std::uint64_t, base::Error> BackwardLines::afterLineFeedBefore(std::uint64_t offset) {
  // Drops the bytes from `offset` on, so the line feed that ends the current line is not found
  // again. The buffer can already be shorter after the clear below, hence the minimum.
  buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), offset - bufferStart_)));
  for (;;) {
    if (const auto at = buffer_.rfind('\n'); at != std::string::npos) return bufferStart_ + at + 1;
    // Only the part after a line feed matters, and a line too long is skipped
    // anyway: beyond that the buffer need not keep what it searched.
    if (buffer_.size() > base::kMaxLineBytes) buffer_.clear();
    auto more = readEarlier();
    if (!more) return std::unexpected(more.error());
    if (!*more) return 0;
  }
}

std::expected<std::optional<std::string_view>, base::Error> BackwardLines::Previous() {
  while (end_ > 0) {
    const std::uint64_t lineFeed = end_ - 1;
    auto start = afterLineFeedBefore(lineFeed);
    if (!start) return std::unexpected(start.error());
    end_ = *start;
    // Such a line may be partly gone from the buffer; end_ has already moved past it.
    if (lineFeed - *start > base::kMaxLineBytes) continue;
    std::string_view line(buffer_);
    // The buffer was cut at the line feed, so what remains after `start` is exactly the line.
    line.remove_prefix(static_cast<std::size_t>(*start - bufferStart_));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }
  return std::nullopt;
}

}  // namespace velotrand::archive
