/*
 * Keeps recorded events in memory and passes each on to the history file and, when one is set, the
 * archive. Writers hold `fileMu_` for the whole operation and take `mu_` only for short stretches
 * inside it; readers need `mu_` alone. A change of the events raises `version_`, which tells Text
 * whether its cached JSON still fits.
 */
#include "agent/event_log.h"

#include "base/json.h"

namespace velotrand::agent {

// The event reaches the file before readers see it, so whatever a state
// report shows is already on disk.
void EventLog::Record(const Event& event) {
  std::lock_guard fileLock(fileMu_);
  const std::string line = EncodeEventLine(event);
  // The callback supplies the events for a rewrite. `events_` does not hold the new one yet, so it
  // is added to a copy; without that a rewrite would lose it.
  file_.Append(line, [&] {
    RecentEvents all;
    {
      std::lock_guard lock(mu_);
      all = events_;
    }
    all.AddNewest(event, line.size());
    return all.Events();
  });
  if (archive_) archive_->Append(event.At, line);
  std::lock_guard lock(mu_);
  events_.AddNewest(event, line.size());
  unsaved_ = file_.Failing() || (archive_ && archive_->Failing());
  ++version_;
}

std::vector<Event> EventLog::Events() const {
  std::lock_guard lock(mu_);
  return events_.Events();
}

EventsText EventLog::Text() const {
  std::vector<Event> events;
  std::uint64_t version = 0;
  std::size_t counted = 0;
  {
    std::lock_guard lock(mu_);
    if (text_.JSON && text_.Version == version_) return text_;
    events = events_.Events();
    version = version_;
    counted = events_.Counted();
  }
  // Encoding runs without `mu_`, so a long list does not hold up Record. With no events the list
  // stays null.
  base::json::Value list = nullptr;
  for (const auto& event : events) list.push_back(ToJSON(event));
  EventsText made{version, std::make_shared<const std::string>(base::json::Encode(list)), events.size(), counted};
  std::lock_guard lock(mu_);
  // Another reader may have stored a later text meanwhile: one made for version 7 must not replace
  // that of version 8.
  if (!text_.JSON || text_.Version < version) text_ = made;
  return made;
}

std::expected<void, base::Error> EventLog::UseHistory(const std::filesystem::path& path) {
  std::lock_guard fileLock(fileMu_);
  RecentEvents loaded;
  auto read = file_.Load(path, loaded);
  {
    std::lock_guard lock(mu_);
    // Events read before a failure are kept too, even though the error is returned below.
    events_.AddOlder(loaded);
    ++version_;
  }
  if (!read) {
    if (read.error().Is(base::ErrNotExist())) return {};
    return std::unexpected(read.error());
  }
  if (file_.Oversized()) file_.Rewrite(Events());
  return {};
}

void EventLog::UseArchive(std::shared_ptr<archive::Archive> archive) {
  std::lock_guard fileLock(fileMu_);
  archive_ = std::move(archive);
}

std::expected<void, base::Error> EventLog::Clear() {
  std::lock_guard fileLock(fileMu_);
  {
    std::lock_guard lock(mu_);
    events_.Clear();
    ++version_;
  }
  auto cleared = file_.Clear();
  if (archive_) {
    auto archiveCleared = archive_->Clear();
    // The archive is cleared even when the file could not be; if both fail, the file's error is
    // the one returned.
    if (cleared && !archiveCleared) return archiveCleared;
  }
  return cleared;
}

bool EventLog::Unsaved() const {
  std::lock_guard lock(mu_);
  return unsaved_;
}

}  // namespace velotrand::agent
