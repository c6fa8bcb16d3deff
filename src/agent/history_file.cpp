/*
 * Keeps the history on disk, one event per line with the oldest first. Load sets the path, without
 * which Append does nothing, and notes the line count and how the file ends. Append then adds one
 * line, or replaces the whole file from memory when it has grown too long or has missed an event.
 * A failed write leaves flags behind that the next Append acts on. Nothing here locks, so the
 * caller must let one call finish before the next.
 */
#include "agent/history_file.h"

#include <algorithm>

#include "base/file_io.h"
#include "base/line_reader.h"
#include "base/log.h"

namespace velotrand::agent {

namespace {

constexpr std::size_t kRewriteAtLoadAbove = 1000;
constexpr std::size_t kRewriteAtLines = 1100;
// A rewrite is due above the larger of these: the file may grow to twice what
// a rewrite left, so that long values do not make every event a rewrite.
constexpr std::uint64_t kRewriteAboveBytes = 2u << 20;
// A rewrite that left 3 MiB makes the next one due above 6 MiB; after one that left 500 KiB the 2
// MiB floor applies.
constexpr std::uint64_t kRewriteGrowth = 2;
constexpr auto kRewriteRetryAfter = std::chrono::seconds(60);

std::filesystem::path tempPathOf(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  return temp;
}

}  // namespace

std::expected<void, base::Error> HistoryFile::Load(const std::filesystem::path& path, RecentEvents& loaded) {
  path_ = path;
  auto reader = base::LineReader::Open(path);
  if (!reader) return std::unexpected(reader.error());
  missingLineFeed_ = base::EndsWithoutLineFeed(path);

  std::size_t count = 0;
  std::optional<base::Error> failure;
  for (;;) {
    auto line = reader->Next();
    if (!line) {
      failure = line.error();
      break;
    }
    if (!*line) break;
    ++count;
    auto event = DecodeEventLine(**line);
    if (!event || event->Value.empty()) continue;
    loaded.AddNewest(std::move(*event), (*line)->size());
  }
  // Skipped lines still take up room in the file: 990 lines read and 20 skipped make 1010, which
  // is oversized.
  lines_ = count + reader->Skipped();
  if (reader->Skipped() > 0) {
    base::Logf("Historial: se omitieron %v líneas de más de %v bytes", reader->Skipped(), base::kMaxLineBytes);
  }
  // Memory lacks whatever follows the failure, so a rewrite would delete it from the file. The
  // flag forbids that until a later Load or Clear resets it.
  readPartly_ = failure.has_value();
  if (failure) return std::unexpected(*failure);
  return {};
}

bool HistoryFile::Oversized() const { return lines_ > kRewriteAtLoadAbove; }

void HistoryFile::Append(const std::string& line, const std::function<std::vector<Event>()>& all) {
  if (path_.empty()) return;
  std::optional<std::uint64_t> size;  // before this event; unknown after an error
  if (auto got = disk_.Size(path_)) {
    size = *got;
  } else if (got.error().Is(base::ErrNotExist())) {
    size = 0;
  }
  // `all` is called only when a rewrite is due and allowed. Its events include the new one, so
  // after a successful rewrite nothing is appended.
  if (rewriteDue(size) && mayRewrite() && Rewrite(all())) return;

  if (auto folder = base::CreateDirectories(path_.parent_path()); !folder) {
    notSaved(folder.error());
    return;
  }
  const std::string data = (missingLineFeed_ ? "\n" : "") + line + "\n";
  if (auto written = disk_.Append(path_, data); !written) {
    // Part of the line may have reached the file: without it the next line
    // starts where this one would have.
    if (!size || !disk_.CutTo(path_, *size)) missingLineFeed_ = true;
    notSaved(written.error());
    return;
  }
  missingLineFeed_ = false;
  ++lines_;
  saved();
}

bool HistoryFile::rewriteDue(std::optional<std::uint64_t> size) const {
  // `behind_` means the file lacks an event that could not be written. Appending later ones does
  // not bring it back, so it stays set until a rewrite or Clear.
  if (behind_ || lines_ >= kRewriteAtLines) return true;
  return size && *size > std::max(kRewriteAboveBytes, kRewriteGrowth * bytesAfterRewrite_);
}

bool HistoryFile::mayRewrite() const {
  return !readPartly_ && (!rewriteFailedAt_ || clock_.Now() - *rewriteFailedAt_ > kRewriteRetryAfter);
}

void HistoryFile::notSaved(const base::Error& err) {
  behind_ = true;
  // Logs only the first of a run of failures; saved logs the end of that run.
  if (failing_) return;
  failing_ = true;
  base::Logf("Historial: no se pudo guardar en %s: %v", base::PathToUtf8(path_), err);
}

void HistoryFile::saved() {
  if (!failing_) return;
  failing_ = false;
  base::Logf("Historial: se guarda de nuevo en %s", base::PathToUtf8(path_));
}

bool HistoryFile::Rewrite(const std::vector<Event>& events) {
  if (path_.empty()) return true;
  if (readPartly_) return false;
  std::string content;
  for (auto it = events.rbegin(); it != events.rend(); ++it) content += EncodeEventLine(*it) + "\n";
  if (!base::CreateDirectories(path_.parent_path()) || !disk_.Replace(path_, content)) {
    std::error_code ignored;
    std::filesystem::remove(tempPathOf(path_), ignored);
    // The counters and `behind_` stay as they were, and Append waits more than 60 seconds before
    // it tries again.
    rewriteFailedAt_ = clock_.Now();
    return false;
  }
  lines_ = events.size();
  bytesAfterRewrite_ = content.size();
  missingLineFeed_ = false;
  behind_ = false;
  saved();
  return true;
}

std::expected<void, base::Error> HistoryFile::Clear() {
  missingLineFeed_ = false;
  readPartly_ = false;
  behind_ = false;
  lines_ = 0;
  bytesAfterRewrite_ = 0;
  if (path_.empty()) return {};
  std::error_code ec;
  std::filesystem::remove(tempPathOf(path_), ec);
  // A missing file gives false with no error code and counts as cleared.
  if (!std::filesystem::remove(path_, ec) && ec) {
    return std::unexpected(base::Error("remove " + base::PathToUtf8(path_) + ": " + ec.message()));
  }
  return {};
}

}  // namespace velotrand::agent
