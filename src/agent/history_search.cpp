#include "agent/history_search.h"

#include <algorithm>
#include <charconv>

#include "archive/month_files.h"
#include "base/lower_case.h"

namespace velotrand::agent {

namespace {

constexpr std::string_view kLineStart = R"({"at":")";
constexpr std::size_t kLinesBetweenChecks = 256;

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether `lowered` would appear as it is in the JSON text of a value holding
// it: the encoder escapes quotes, backslashes, <, >, &, control characters,
// U+2028 and U+2029.
bool writtenAsItIs(std::string_view lowered) {
  for (const char c : lowered) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') return false;
  }
  return lowered.find("\u2028") == std::string_view::npos && lowered.find("\u2029") == std::string_view::npos;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` holds `lowered` (ASCII) with its letters in either case.
bool containsIgnoringASCIICase(std::string_view text, std::string_view lowered) {
  const char first = lowered.front();
  const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  for (std::size_t i = 0; i + lowered.size() <= text.size(); ++i) {
    if (text[i] != first && text[i] != firstUpper) continue;
    std::size_t k = 1;
    while (k < lowered.size() && asciiLower(text[i + k]) == lowered[k]) ++k;
    if (k == lowered.size()) return true;
  }
  return false;
}

// Two letters outside ASCII lower to ASCII ones: İ to i and the Kelvin sign to k.
bool mayLowerToASCII(std::string_view text, std::string_view lowered) {
  const bool asksI = lowered.find('i') != std::string_view::npos;
  const bool asksK = lowered.find('k') != std::string_view::npos;
  return (asksI && text.find("\u0130") != std::string_view::npos) ||
         (asksK && text.find("\u212a") != std::string_view::npos);
}

bool matches(const HistoryQuery& query, std::string_view loweredText, const Event& event) {
  if (query.From || query.To) {
    const archive::Date day = archive::LocalDate(event.At);
    if ((query.From && day < *query.From) || (query.To && day > *query.To)) return false;
  }
  if (!query.Outcome.empty() && event.Outcome != query.Outcome) return false;
  if (query.Session && SessionKey(event) != *query.Session) return false;
  if (query.Phone && PhoneKey(event) != *query.Phone) return false;
  return loweredText.empty() || base::ToLower(event.Value).find(loweredText) != std::string::npos;
}

}  // namespace

std::string SessionKey(const Event& event) { return event.SessionID.empty() ? event.Session : event.SessionID; }

std::string PhoneKey(const Event& event) { return event.DeviceID.empty() ? event.From : event.DeviceID; }

std::string CursorText(const HistoryCursor& cursor) {
  return archive::MonthText(cursor.Month) + "." + std::to_string(cursor.Offset);
}

std::optional<HistoryCursor> ParseCursor(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto month = archive::ParseMonth(text.substr(0, dot));
  const std::string_view digits = text.substr(dot + 1);
  std::uint64_t offset = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
  if (!month || digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return HistoryCursor{*month, offset};
}

HistoryScan::HistoryScan(std::filesystem::path folder, HistoryQuery query, std::optional<HistoryCursor> before)
    : folder_(std::move(folder)), query_(std::move(query)), before_(before) {
  loweredText_ = base::ToLower(query_.Text);
  // An event is filed under the month of the time zone it was recorded in:
  // a day more on either side covers a change of zone since.
  for (const archive::Month month : archive::ArchivedMonths(folder_)) {
    if (query_.From && month < archive::MonthOf(archive::AddDays(*query_.From, -1))) continue;
    if (query_.To && month > archive::MonthOf(archive::AddDays(*query_.To, 1))) continue;
    if (before_ && month > before_->Month) continue;
    months_.push_back(month);
  }
}

std::expected<bool, base::Error> HistoryScan::openNextMonth() {
  while (!months_.empty()) {
    month_ = months_.back();
    months_.pop_back();
    std::optional<std::uint64_t> limit;
    if (before_ && *month_ == before_->Month) limit = before_->Offset;
    auto lines = archive::BackwardLines::Open(archive::MonthFile(folder_, *month_), limit);
    if (lines) {
      lines_.emplace(std::move(*lines));
      return true;
    }
    // A month deleted since the search began has nothing left to find.
    if (!lines.error().Is(base::ErrNotExist())) return std::unexpected(lines.error());
  }
  return false;
}

// A cheap look at the line's text before it is decoded: its time's date (the
// first field, written with the zone of that moment) and the text sought.
bool HistoryScan::mayMatch(std::string_view line) const {
  if ((query_.From || query_.To) && line.starts_with(kLineStart)) {
    if (const auto day = archive::ParseDate(line.substr(kLineStart.size(), 10))) {
      if (query_.From && *day < archive::AddDays(*query_.From, -1)) return false;
      if (query_.To && *day > archive::AddDays(*query_.To, 1)) return false;
    }
  }
  if (loweredText_.empty() || !writtenAsItIs(loweredText_)) return true;
  if (isASCII(loweredText_)) {
    return containsIgnoringASCIICase(line, loweredText_) || mayLowerToASCII(line, loweredText_);
  }
  return base::ToLower(line).find(loweredText_) != std::string::npos;
}

std::expected<std::optional<Event>, base::Error> HistoryScan::Next(const base::Context& ctx) {
  for (std::size_t read = 0;; ++read) {
    if (read % kLinesBetweenChecks == 0 && ctx.Done()) return std::unexpected(*ctx.Err());
    if (!lines_) {
      auto opened = openNextMonth();
      if (!opened) return std::unexpected(opened.error());
      if (!*opened) return std::nullopt;
    }
    auto line = lines_->Previous();
    if (!line) return std::unexpected(line.error());
    if (!*line) {
      lines_.reset();
      continue;
    }
    if (!mayMatch(**line)) continue;
    auto event = DecodeEventLine(**line);
    if (event && !event->Value.empty() && matches(query_, loweredText_, *event)) return std::move(*event);
  }
}

std::optional<HistoryCursor> HistoryScan::Position() const {
  if (lines_) return HistoryCursor{*month_, lines_->LineStart()};
  if (month_ && !months_.empty()) return HistoryCursor{*month_, 0};
  return std::nullopt;
}

}  // namespace velotrand::agent
