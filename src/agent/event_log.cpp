#include "agent/event_log.h"

#include "base/json.h"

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
  ++version_;
}

std::vector<Event> EventLog::Events() const {
  std::lock_guard lock(mu_);
  return {events_.begin(), events_.end()};
}

EventsText EventLog::Text() const {
  std::vector<Event> events;
  std::uint64_t version = 0;
  {
    std::lock_guard lock(mu_);
    if (text_.JSON && text_.Version == version_) return text_;
    events.assign(events_.begin(), events_.end());
    version = version_;
  }
  base::json::Value list = nullptr;
  for (const auto& event : events) list.push_back(ToJSON(event));
  EventsText made{version, std::make_shared<const std::string>(base::json::Encode(list))};
  std::lock_guard lock(mu_);
  if (!text_.JSON || text_.Version < version) text_ = made;
  return made;
}

std::expected<void, base::Error> EventLog::UseHistory(const std::filesystem::path& path) {
  std::lock_guard fileLock(fileMu_);
  std::deque<Event> loaded;  // oldest first
  auto read = file_.Load(path, kMaxEvents, loaded);
  {
    std::lock_guard lock(mu_);
    events_.insert(events_.end(), loaded.rbegin(), loaded.rend());
    if (events_.size() > kMaxEvents) events_.resize(kMaxEvents);
    ++version_;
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
    ++version_;
  }
  return file_.Clear();
}

}  // namespace velotrand::agent
