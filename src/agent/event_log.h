#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <vector>

#include "agent/event.h"
#include "agent/history_file.h"
#include "base/clock.h"
#include "base/error.h"

namespace velotrand::agent {

inline constexpr std::size_t kMaxEvents = 1000;

// The recorded events: the newest kMaxEvents in memory and every one in the
// history file. Readers take only `mu_`, which is never held across disk
// work; writers take `fileMu_` first, so lines reach the file in the order the
// events were recorded.
class EventLog {
 public:
  explicit EventLog(const base::Clock& clock) : file_(clock) {}

  // Keeps `event` as the newest one and appends it to the history file.
  void Record(const Event& event);
  // Newest first.
  std::vector<Event> Events() const;

  // Loads the newest events from the history file and appends new ones to it.
  std::expected<void, base::Error> UseHistory(const std::filesystem::path& path);
  // Forgets every event, in memory and on disk.
  std::expected<void, base::Error> Clear();

 private:
  mutable std::mutex mu_;
  std::deque<Event> events_;  // newest first
  std::mutex fileMu_;
  HistoryFile file_;
};

}  // namespace velotrand::agent
