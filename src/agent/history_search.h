#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/event.h"
#include "archive/backward_lines.h"
#include "archive/calendar.h"
#include "base/context.h"
#include "base/error.h"

namespace velotrand::agent {

// What a search of the archive looks for; a field left empty does not filter.
struct HistoryQuery {
  std::optional<archive::Date> From, To;  // local dates, both included
  std::string Text;                       // any part of the value, letter case ignored
  std::optional<std::string> Session;     // the session's id, or its name when it has none; "": no session
  std::optional<std::string> Phone;       // the phone's id, or its name when it has none
  std::string Outcome;
};

// The value `Session` and `Phone` compare with, for one event.
std::string SessionKey(const Event& event);
std::string PhoneKey(const Event& event);

// Where a search goes on: in a month's file, with the lines before an offset.
struct HistoryCursor {
  archive::Month Month;
  std::uint64_t Offset = 0;
  bool operator==(const HistoryCursor&) const = default;
};
// "AAAA-MM.offset", and back; nothing for text that is not one.
std::string CursorText(const HistoryCursor& cursor);
std::optional<HistoryCursor> ParseCursor(std::string_view text);

// The archive's events that match a query, newest first: month by month from
// the newest, each file from its end. Memory stays bounded by one line, so a
// search may run over every month kept. Damaged lines are passed over.
class HistoryScan {
 public:
  HistoryScan(std::filesystem::path folder, HistoryQuery query, std::optional<HistoryCursor> before = std::nullopt);

  // The next event that matches; nothing after the last. Ends with the
  // context's error when the context ends first.
  std::expected<std::optional<Event>, base::Error> Next(const base::Context& ctx);
  // Reading again from here goes on after the event returned last; nothing
  // once every month was read.
  std::optional<HistoryCursor> Position() const;

 private:
  std::expected<bool, base::Error> openNextMonth();
  bool mayMatch(std::string_view line) const;

  std::filesystem::path folder_;
  HistoryQuery query_;
  std::string loweredText_;
  std::optional<HistoryCursor> before_;
  std::vector<archive::Month> months_;   // still to be read, the newest last
  std::optional<archive::Month> month_;  // being read
  std::optional<archive::BackwardLines> lines_;
};

}  // namespace velotrand::agent
