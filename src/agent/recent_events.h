#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "agent/event.h"

namespace velotrand::agent {

inline constexpr std::size_t kMaxEvents = 1000;
// What the kept events may take as history lines: long QR codes fill it
// before kMaxEvents do.
inline constexpr std::size_t kMaxEventBytes = 4u << 20;

// The newest events, newest first: at most kMaxEvents of them and at most
// kMaxEventBytes of their lines, the oldest dropped first. The newest one is
// kept whatever its size.
class RecentEvents {
 public:
  // `bytes`: the length of the event's history line.
  void AddNewest(Event event, std::size_t bytes);
  // Puts the events of `older`, all recorded before these, behind them while they fit.
  void AddOlder(const RecentEvents& older);
  void Clear();

  std::size_t Size() const { return events_.size(); }
  std::vector<Event> Events() const { return {events_.begin(), events_.end()}; }
  // How many events would be kept without the byte limit: those added since
  // the last Clear, up to kMaxEvents.
  std::size_t Counted() const { return counted_; }

 private:
  std::deque<Event> events_;
  std::deque<std::size_t> bytes_;  // of each event, in the same order
  std::size_t totalBytes_ = 0;
  std::size_t counted_ = 0;
};

}  // namespace velotrand::agent
