#include "agent/event_log.h"

namespace velotrand::agent {

// The event reaches the file before readers see it, so whatever a state
// report shows is already on disk.
void EventLog::Record(const Event& event) {
  std::lock_guard fileLock(fileMu_);
  file_.Append(event, [&] {
    std::vector<Event> all = Events();
    all.insert(all.begin(), event);
    if (all.size() > kMaxEvents) all.resize(kMaxEvents);
    return all;
  });
  std::lock_guard lock(mu_);
  events_.push_front(event);
  if (events_.size() > kMaxEvents) events_.resize(kMaxEvents);
}

std::vector<Event> EventLog::Events() const {
  std::lock_guard lock(mu_);
  return {events_.begin(), events_.end()};
}

std::expected<void, base::Error> EventLog::UseHistory(const std::filesystem::path& path) {
  std::lock_guard fileLock(fileMu_);
  std::deque<Event> loaded;  // oldest first
  auto read = file_.Load(path, kMaxEvents, loaded);
  {
    std::lock_guard lock(mu_);
    events_.insert(events_.end(), loaded.rbegin(), loaded.rend());
    if (events_.size() > kMaxEvents) events_.resize(kMaxEvents);
  }
  if (!read) {
    if (read.error().Is(base::ErrNotExist())) return {};
    return std::unexpected(read.error());
  }
  if (file_.Oversized()) file_.Rewrite(Events());
  return {};
}

std::expected<void, base::Error> EventLog::Clear() {
  std::lock_guard fileLock(fileMu_);
  {
    std::lock_guard lock(mu_);
    events_.clear();
  }
  return file_.Clear();
}

}  // namespace velotrand::agent
