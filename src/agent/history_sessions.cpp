/*
 * Sums up the archive events that match a query into one entry per session and phone, by running a
 * HistoryScan to its end and finding each event's entry through an index of vector positions.
 */
#include "agent/history_sessions.h"

#include <map>
#include <utility>

namespace velotrand::agent {

std::expected<SessionsFound, base::Error> FindSessions(const std::filesystem::path& folder, HistoryQuery query,
                                                       const base::Context& ctx, std::size_t maxSessions) {
  query.Session.reset();
  query.Phone.reset();
  HistoryScan scan(folder, std::move(query));
  SessionsFound found;
  std::map<std::pair<std::string, std::string>, std::size_t> index;
  for (;;) {
    auto event = scan.Next(ctx);
    if (!event) return std::unexpected(event.error());
    if (!*event) return found;
    const Event& e = **event;
    ++found.Count;
    auto key = std::make_pair(SessionKey(e), PhoneKey(e));
    auto at = index.find(key);
    if (at == index.end()) {
      // Once the list is full, an event of a new session still adds to Count but gets no entry,
      // while the sessions already listed go on growing.
      if (found.Sessions.size() >= maxSessions) {
        found.Truncated = true;
        continue;
      }
      at = index.emplace(key, found.Sessions.size()).first;
      found.Sessions.push_back({key.first, e.Session, key.second, e.From, 0, e.At, e.At});
    }
    SessionSummary& s = found.Sessions[at->second];
    ++s.Count;
    s.First = std::min(s.First, e.At);
    s.Last = std::max(s.Last, e.At);
  }
}

}  // namespace velotrand::agent
