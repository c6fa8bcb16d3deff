#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "agent/event.h"
#include "base/clock.h"
#include "base/error.h"

namespace velotrand::agent {

// history.jsonl: one event per line, oldest first, appended as events are
// recorded and rewritten from memory when it grows too long. Not thread-safe:
// its owner serialises the calls.
class HistoryFile {
 public:
  explicit HistoryFile(const base::Clock& clock) : clock_(clock) {}

  // Uses `path` from now on and reads its newest `keep` events into `loaded`,
  // oldest first, skipping lines too long to be events. After a read error
  // `loaded` holds the events before it, and the file is never rewritten (it
  // holds events that memory lacks). A missing file is an ErrNotExist error.
  std::expected<void, base::Error> Load(const std::filesystem::path& path, std::size_t keep, std::deque<Event>& loaded);
  // True when the file holds so many lines that it should be rewritten now.
  bool Oversized() const;
  // Adds `event` as a new line, or rewrites the file from `all()` (newest
  // first, `event` included) when it has grown too long.
  void Append(const Event& event, const std::function<std::vector<Event>()>& all);
  // Replaces the file by `events` (newest first); false when that failed or
  // the file was not read whole.
  bool Rewrite(const std::vector<Event>& events);
  // Deletes the file; an error when it exists and cannot be deleted.
  std::expected<void, base::Error> Clear();

 private:
  const base::Clock& clock_;
  std::filesystem::path path_;  // empty: events are kept in memory only
  bool missingLineFeed_ = false;
  bool readPartly_ = false;
  std::optional<base::TimePoint> rewriteFailedAt_;
  std::size_t lines_ = 0;
};

}  // namespace velotrand::agent
