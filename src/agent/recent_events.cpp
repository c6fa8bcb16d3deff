/*
 * Keeps the events in two deques that must change together: bytes_[i] belongs to events_[i], and
 * totalBytes_ is the sum of bytes_.
 */
#include "agent/recent_events.h"

#include <algorithm>

namespace velotrand::agent {

void RecentEvents::AddNewest(Event event, std::size_t bytes) {
  events_.push_front(std::move(event));
  bytes_.push_front(bytes);
  totalBytes_ += bytes;
  counted_ = std::min(counted_ + 1, kMaxEvents);
  // The size test protects the event just added: one of 5 MiB pushes out all the others and stays
  // alone.
  while (events_.size() > 1 && (events_.size() > kMaxEvents || totalBytes_ > kMaxEventBytes)) {
    totalBytes_ -= bytes_.back();
    events_.pop_back();
    bytes_.pop_back();
  }
}

void RecentEvents::AddOlder(const RecentEvents& older) {
  for (std::size_t i = 0; i < older.events_.size(); ++i) {
    const std::size_t bytes = older.bytes_[i];
    const bool full = events_.size() >= kMaxEvents || totalBytes_ + bytes > kMaxEventBytes;
    // Stops at the first event that does not fit, even if a smaller one follows, so the list has
    // no gap.
    if (full && !events_.empty()) break;
    events_.push_back(older.events_[i]);
    bytes_.push_back(bytes);
    totalBytes_ += bytes;
  }
  // Adds all that older counted, not just what fitted: 600 and 700 give 1000.
  counted_ = std::min(counted_ + older.counted_, kMaxEvents);
}

void RecentEvents::Clear() {
  events_.clear();
  bytes_.clear();
  totalBytes_ = 0;
  counted_ = 0;
}

}  // namespace velotrand::agent
