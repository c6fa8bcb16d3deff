#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/history_search.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"

namespace velotrand::agent {

// The scans of one session of one phone among a search's events.
struct SessionSummary {
  std::string Session;  // SessionKey, for HistoryQuery::Session
  std::string Name;     // as the newest event names it
  std::string Phone;    // PhoneKey, for HistoryQuery::Phone
  std::string From;     // the phone's name in the newest event
  std::uint64_t Count = 0;
  base::TimePoint First, Last;
};

struct SessionsFound {
  std::vector<SessionSummary> Sessions;  // in the order of their newest event, newest first
  std::uint64_t Count = 0;               // events found in all
  bool Truncated = false;                // there were more sessions than were kept
};

// Reads every event of the archive that matches `query` (its session and phone
// are not used) and sums them up by session, keeping at most `maxSessions`.
std::expected<SessionsFound, base::Error> FindSessions(const std::filesystem::path& folder, HistoryQuery query,
                                                       const base::Context& ctx, std::size_t maxSessions = 1000);

}  // namespace velotrand::agent
