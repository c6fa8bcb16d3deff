#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/event.h"
#include "agent/history_disk.h"
#include "agent/history_file.h"
#include "agent/recent_events.h"
#include "archive/archive.h"
#include "base/clock.h"
#include "base/error.h"

namespace velotrand::agent {

// The events in memory as JSON text: an array, newest first, or null when
// there are none. `Version` changes whenever the events do.
struct EventsText {
  std::uint64_t Version = 0;
  std::shared_ptr<const std::string> JSON;
  std::size_t Count = 0;    // events in `JSON`
  std::size_t Counted = 0;  // events there would be without the byte limit
};

// The recorded events: the newest in memory (see RecentEvents), every one in
// the history file and, when one is used, in the monthly archive. Readers take only `mu_`, which is never held across
// disk work; writers take `fileMu_` first, so lines reach the file in the order the events were recorded.
class EventLog {
 public:
  explicit EventLog(const base::Clock& clock, HistoryDisk& disk = RealHistoryDisk()) : file_(clock, disk) {}

  // Keeps `event` as the newest one and appends it to the history file.
  void Record(const Event& event);
  // Newest first.
  std::vector<Event> Events() const;
  // Made once per change of the events, so that reading it again costs nothing.
  EventsText Text() const;

  // Loads the newest events from the history file and appends new ones to it.
  std::expected<void, base::Error> UseHistory(const std::filesystem::path& path);
  // Appends every event recorded from now on to `archive` too.
  void UseArchive(std::shared_ptr<archive::Archive> archive);
  // Forgets every event, in memory and on disk (the archive included).
  std::expected<void, base::Error> Clear();
  // True while recorded events cannot be written to the history file or the archive.
  bool Unsaved() const;

 private:
  mutable std::mutex mu_;
  RecentEvents events_;
  bool unsaved_ = false;
  std::uint64_t version_ = 0;
  mutable EventsText text_;  // of an earlier version, or of none yet
  std::mutex fileMu_;
  HistoryFile file_;
  std::shared_ptr<archive::Archive> archive_;  // set before the first event; none: no archive
};

}  // namespace velotrand::agent
