#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/event.h"
#include "agent/history_disk.h"
#include "agent/recent_events.h"
#include "base/clock.h"
#include "base/error.h"

namespace velotrand::agent {

// history.jsonl: one event per line, oldest first, appended as events are
// recorded and rewritten from memory when it grows too long. Not thread-safe:
// its owner serialises the calls.
class HistoryFile {
 public:
  HistoryFile(const base::Clock& clock, HistoryDisk& disk) : clock_(clock), disk_(disk) {}

  // Uses `path` from now on and reads its newest events into `loaded`,
  // skipping lines too long to be events. After a read error `loaded` holds
  // the events before it, and the file is never rewritten (it holds events
  // that memory lacks). A missing file is an ErrNotExist error.
  std::expected<void, base::Error> Load(const std::filesystem::path& path, RecentEvents& loaded);
  // True when the file holds so many lines that it should be rewritten now.
  bool Oversized() const;
  // Adds `line`, an event's history line, or rewrites the file from `all()`
  // (newest first, that event included) when it has grown too long or lacks
  // events that could not be written before.
  void Append(const std::string& line, const std::function<std::vector<Event>()>& all);
  // Replaces the file by `events` (newest first); false when that failed or
  // the file was not read whole.
  bool Rewrite(const std::vector<Event>& events);
  // Deletes the file; an error when it exists and cannot be deleted.
  std::expected<void, base::Error> Clear();
  // True from an event that could not be written until the next one that was.
  bool Failing() const { return failing_; }

 private:
  bool rewriteDue(std::optional<std::uint64_t> size) const;
  bool mayRewrite() const;
  void notSaved(const base::Error& err);
  void saved();

  const base::Clock& clock_;
  HistoryDisk& disk_;
  std::filesystem::path path_;  // empty: events are kept in memory only
  bool missingLineFeed_ = false;
  bool readPartly_ = false;
  std::optional<base::TimePoint> rewriteFailedAt_;
  std::size_t lines_ = 0;
  std::uint64_t bytesAfterRewrite_ = 0;  // what the last rewrite wrote; 0 before the first
  bool failing_ = false;
  bool behind_ = false;  // memory holds events that the file lacks
};

}  // namespace velotrand::agent
