// The history file: one event per line, oldest first, appended as events are
// recorded and rewritten from memory when it grows too long. Everything here
// runs with `mu` held.

#include <algorithm>
#include <fstream>

#include "agent/agent.h"
#include "agent/line_reader.h"
#include "base/file_io.h"

namespace velotrand::agent {

namespace {

constexpr std::size_t kRewriteAtLoadAbove = 1000;
// Higher than the limit at load: a file of 1050 lines is rewritten at the next start, while a
// running agent goes on appending until it has 1100.
constexpr std::size_t kRewriteAtLines = 1100;
constexpr std::uint64_t kRewriteAboveBytes = 2u << 20;
constexpr auto kRewriteRetryAfter = std::chrono::seconds(60);

std::filesystem::path tempPathOf(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  return temp;
}

// Opening at the end makes `tellg` the file size. A file that is empty or cannot be opened needs
// no line feed, so the answer is false.
bool endsWithoutLineFeed(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return false;
  in.seekg(-1, std::ios::end);
  char last = '\n';
  return in.get(last) && last != '\n';
}

}  // namespace

std::expected<void, base::Error> Agent::UseHistory(const std::filesystem::path& path) {
  std::lock_guard lock(mu);
  histPath = path;
  auto lines = loadHistory(path);
  if (!lines) {
    if (lines.error().Is(base::ErrNotExist())) return {};
    return std::unexpected(lines.error());
  }
  if (*lines > kRewriteAtLoadAbove) rewriteHistory();
  return {};
}

// Reads the file into `events` and returns the number of lines it holds.
std::expected<std::size_t, base::Error> Agent::loadHistory(const std::filesystem::path& path) {
  auto reader = LineReader::Open(path);
  if (!reader) return std::unexpected(reader.error());
  // After a last line without its line feed, as in "a\nb", the next event would run into "b". The
  // flag makes persist write "\n" first.
  histNL = endsWithoutLineFeed(path);

  std::deque<Event> loaded;  // oldest first, at most kMaxEvents
  std::size_t count = 0;
  std::optional<base::Error> failure;
  for (;;) {
    auto line = reader->Next();
    if (!line) {
      failure = line.error();
      break;
    }
    if (!*line) break;
    // Lines that cannot be decoded count too, because the limits are about the length of the file,
    // not the number of usable events.
    ++count;
    auto event = DecodeEventLine(**line);
    if (!event || event->Value.empty()) continue;
    loaded.push_back(std::move(*event));
    if (loaded.size() > kMaxEvents) loaded.pop_front();
  }
  // `events` is newest first and `loaded` oldest first, hence the reverse iterators. Loaded events
  // go behind those already in memory, so the resize below drops the oldest.
  events.insert(events.end(), loaded.rbegin(), loaded.rend());
  if (events.size() > kMaxEvents) events.resize(kMaxEvents);
  histLines = count;
  if (failure) return std::unexpected(*failure);
  return count;
}

// `event` must already be in `events`: a rewrite takes its lines from there and stands in for the
// append.
void Agent::persist(const Event& event) {
  if (histPath.empty()) return;
  const std::string line = EncodeEventLine(event);
  bool due = histLines >= kRewriteAtLines;
  if (!due) {
    auto size = base::FileSize(histPath);
    due = size && *size > kRewriteAboveBytes;
  }
  // After a failed rewrite, events are only appended until more than 60 seconds have passed, so a
  // file that is too long does not cost a full write for each event.
  const bool mayRetry = !trimFailedAt || clock.Now() - *trimFailedAt > kRewriteRetryAfter;
  if (due && mayRetry && rewriteHistory()) return;

  if (!base::CreateDirectories(histPath.parent_path())) return;
  const std::string data = (histNL ? "\n" : "") + line + "\n";
  if (!base::AppendFile(histPath, data)) return;
  histNL = false;
  ++histLines;
}

bool Agent::rewriteHistory() {
  std::string content;
  for (auto it = events.rbegin(); it != events.rend(); ++it) content += EncodeEventLine(*it) + "\n";
  if (!base::WriteFileAtomic(histPath, content)) {
    std::error_code ignored;
    std::filesystem::remove(tempPathOf(histPath), ignored);
    // `histLines` keeps its old value, so a rewrite that was due by line count stays due.
    trimFailedAt = clock.Now();
    return false;
  }
  histLines = events.size();
  histNL = false;
  return true;
}

std::expected<void, base::Error> Agent::ClearHistory() {
  std::lock_guard lock(mu);
  events.clear();
  histNL = false;
  histLines = 0;
  if (histPath.empty()) return {};
  std::error_code ec;
  std::filesystem::remove(tempPathOf(histPath), ec);
  // `remove` returns false without an error when the file is missing, so clearing an absent
  // history succeeds. `histPath` stays set, and the next event starts a new file.
  if (!std::filesystem::remove(histPath, ec) && ec) {
    return std::unexpected(base::Error("remove " + base::PathToUtf8(histPath) + ": " + ec.message()));
  }
  return {};
}

}  // namespace velotrand::agent
