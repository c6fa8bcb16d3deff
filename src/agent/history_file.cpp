#include "agent/history_file.h"

#include <fstream>

#include "base/file_io.h"
#include "base/line_reader.h"
#include "base/log.h"

namespace velotrand::agent {

namespace {

constexpr std::size_t kRewriteAtLoadAbove = 1000;
constexpr std::size_t kRewriteAtLines = 1100;
constexpr std::uint64_t kRewriteAboveBytes = 2u << 20;
constexpr auto kRewriteRetryAfter = std::chrono::seconds(60);

std::filesystem::path tempPathOf(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  return temp;
}

bool endsWithoutLineFeed(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return false;
  in.seekg(-1, std::ios::end);
  char last = '\n';
  return in.get(last) && last != '\n';
}

}  // namespace

std::expected<void, base::Error> HistoryFile::Load(const std::filesystem::path& path, std::size_t keep,
                                                   std::deque<Event>& loaded) {
  path_ = path;
  auto reader = base::LineReader::Open(path);
  if (!reader) return std::unexpected(reader.error());
  missingLineFeed_ = endsWithoutLineFeed(path);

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
    loaded.push_back(std::move(*event));
    if (loaded.size() > keep) loaded.pop_front();
  }
  lines_ = count + reader->Skipped();
  if (reader->Skipped() > 0) {
    base::Logf("Historial: se omitieron %v líneas de más de %v bytes", reader->Skipped(), base::kMaxLineBytes);
  }
  readPartly_ = failure.has_value();
  if (failure) return std::unexpected(*failure);
  return {};
}

bool HistoryFile::Oversized() const { return lines_ > kRewriteAtLoadAbove; }

void HistoryFile::Append(const Event& event, const std::function<std::vector<Event>()>& all) {
  if (path_.empty()) return;
  bool due = lines_ >= kRewriteAtLines;
  if (!due) {
    auto size = base::FileSize(path_);
    due = size && *size > kRewriteAboveBytes;
  }
  const bool mayRetry = !readPartly_ && (!rewriteFailedAt_ || clock_.Now() - *rewriteFailedAt_ > kRewriteRetryAfter);
  if (due && mayRetry && Rewrite(all())) return;

  if (!base::CreateDirectories(path_.parent_path())) return;
  const std::string data = (missingLineFeed_ ? "\n" : "") + EncodeEventLine(event) + "\n";
  if (!base::AppendFile(path_, data)) return;
  missingLineFeed_ = false;
  ++lines_;
}

bool HistoryFile::Rewrite(const std::vector<Event>& events) {
  if (path_.empty()) return true;
  if (readPartly_) return false;
  std::string content;
  for (auto it = events.rbegin(); it != events.rend(); ++it) content += EncodeEventLine(*it) + "\n";
  if (!base::WriteFileAtomic(path_, content)) {
    std::error_code ignored;
    std::filesystem::remove(tempPathOf(path_), ignored);
    rewriteFailedAt_ = clock_.Now();
    return false;
  }
  lines_ = events.size();
  missingLineFeed_ = false;
  return true;
}

std::expected<void, base::Error> HistoryFile::Clear() {
  missingLineFeed_ = false;
  readPartly_ = false;
  lines_ = 0;
  if (path_.empty()) return {};
  std::error_code ec;
  std::filesystem::remove(tempPathOf(path_), ec);
  if (!std::filesystem::remove(path_, ec) && ec) {
    return std::unexpected(base::Error("remove " + base::PathToUtf8(path_) + ": " + ec.message()));
  }
  return {};
}

}  // namespace velotrand::agent
