// GET /api/history, /api/history/sessions and /api/history.csv: searches of
// the monthly archive, newest first.

#include <charconv>
#include <memory>

#include "agent/history_search.h"
#include "agent/history_sessions.h"
#include "archive/month_files.h"
#include "base/format.h"
#include "base/time_text.h"
#include "ui/history_csv.h"
#include "ui/query.h"
#include "ui/replies.h"
#include "ui/server.h"

namespace velotrand::ui {

namespace {

namespace json = base::json;

constexpr std::size_t kDefaultPage = 200;
constexpr std::size_t kMaxPage = 1000;
constexpr std::size_t kCsvPieceBytes = 64 * 1024;
constexpr char kBadLimit[] = "El límite debe ser un número entero de 1 a 1000.";
constexpr char kBadCursor[] = "La posición de la búsqueda no es válida. Vuelva a buscar desde el principio.";
constexpr char kBadOutcome[] = "El resultado debe ser «typed», «failed», «paused» o «held».";
constexpr char kReadFailed[] = "No se pudo leer el historial guardado";

// The outer result carries an error and the inner one absence. A missing or empty parameter leaves
// that side of the range open; only text that is not a date is an error.
std::expected<std::optional<archive::Date>, base::Error> dateParam(const Request& request, std::string_view key) {
  const auto text = QueryValue(request.target, key);
  if (!text || text->empty()) return std::nullopt;
  const auto date = archive::ParseDate(*text);
  if (!date)
    return std::unexpected(base::Error(base::Fmt("La fecha «%s» no es válida: escríbala como AAAA-MM-DD.", *text)));
  return date;
}

// Shared by the list, the sessions and the export, so that the same address parameters mean the
// same search in all three.
std::expected<agent::HistoryQuery, base::Error> readQuery(const Request& request) {
  agent::HistoryQuery query;
  const auto from = dateParam(request, "from");
  if (!from) return std::unexpected(from.error());
  const auto to = dateParam(request, "to");
  if (!to) return std::unexpected(to.error());
  query.From = *from;
  query.To = *to;
  // Equal dates pass and ask for a single day. A range with an open side has nothing to compare.
  if (query.From && query.To && *query.From > *query.To) {
    return std::unexpected(base::Error(base::Fmt("La fecha inicial (%s) es posterior a la final (%s).",
                                                 archive::DateText(*query.From), archive::DateText(*query.To))));
  }
  query.Text = FirstQueryValue(request.target, "q");
  // These two stay optional, so a parameter that is present but empty reaches the search as an
  // empty text, distinct from one left out. For the text and the outcome, empty means not asked
  // for.
  query.Session = QueryValue(request.target, "session");
  query.Phone = QueryValue(request.target, "phone");
  query.Outcome = FirstQueryValue(request.target, "outcome");
  if (!query.Outcome.empty() && query.Outcome != agent::kTyped && query.Outcome != agent::kFailed &&
      query.Outcome != agent::kPaused && query.Outcome != agent::kHeld) {
    return std::unexpected(base::Error(kBadOutcome));
  }
  return query;
}

std::expected<std::size_t, base::Error> pageSize(const Request& request) {
  const auto text = QueryValue(request.target, "limit");
  // Only a missing limit gives the default; unlike an empty date, an empty limit is an error.
  if (!text) return kDefaultPage;
  std::size_t size = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), size);
  // from_chars stops at the first character that is not a digit, so the whole text must have been
  // used: "50x" reads 50 and is refused. "-1", "+50" and " 50" fail at once, and a number too
  // large for size_t sets ec.
  if (text->empty() || ec != std::errc() || end != text->data() + text->size() || size < 1 || size > kMaxPage) {
    return std::unexpected(base::Error(kBadLimit));
  }
  return size;
}

std::expected<std::optional<agent::HistoryCursor>, base::Error> cursor(const Request& request) {
  const auto text = QueryValue(request.target, "before");
  // Without a position the search begins at the newest event.
  if (!text || text->empty()) return std::nullopt;
  const auto parsed = agent::ParseCursor(*text);
  if (!parsed) return std::unexpected(base::Error(kBadCursor));
  return parsed;
}

json::Value sessionJSON(const agent::SessionSummary& s) {
  return json::Value{{"session", s.Session},
                     {"name", s.Name},
                     {"phone", s.Phone},
                     {"from", s.From},
                     {"count", s.Count},
                     {"first", base::FormatRFC3339(s.First)},
                     {"last", base::FormatRFC3339(s.Last)}};
}

// The export's days: those asked for, else from the first day of the oldest
// month kept to today.
std::pair<archive::Date, archive::Date> exportDays(const agent::HistoryQuery& query,
                                                   const std::filesystem::path& folder, base::TimePoint now) {
  const archive::Date today = archive::LocalDate(now);
  archive::Date from = today;
  if (query.From) {
    from = *query.From;
  } else if (const auto months = archive::ArchivedMonths(folder); !months.empty()) {
    from = {months.front().year, months.front().month, 1};
  }
  // The later of today and the first day keeps the range in order when that day is still to come:
  // from 2030-01-10, asked on 2030-01-02, gives 2030-01-10 for both ends.
  return {from, query.To.value_or(std::max(today, from))};
}

}  // namespace

Reply Server::history(const Request& request, const base::Context& ctx) {
  const auto query = readQuery(request);
  if (!query) return fail(query.error());
  const auto size = pageSize(request);
  if (!size) return fail(size.error());
  const auto before = cursor(request);
  if (!before) return fail(before.error());

  agent::HistoryScan scan(ArchiveDir, *query, *before);
  json::Value events = json::Value::array();
  json::Value next = nullptr;
  // Ends with a full page or with the end of the archive, whichever comes first.
  while (events.size() < *size) {
    auto event = scan.Next(ctx);
    // The events read so far are dropped, so the page gets an error and not a short list that
    // looks complete.
    if (!event) return failLocal(kReadFailed, event.error());
    if (!*event) break;
    events.push_back(agent::ToJSON(**event));
  }
  // A full page may have more behind it, so the scan's position goes out as "next", to come back
  // as "before". A short page reached the end and leaves it null. With a limit of 200 and exactly
  // 200 matches, "next" can be set and the following page be empty.
  if (events.size() == *size) {
    if (const auto position = scan.Position()) next = agent::CursorText(*position);
  }
  return writeJSON(200, json::Value{{"events", std::move(events)}, {"next", std::move(next)}});
}

Reply Server::historySessions(const Request& request, const base::Context& ctx) {
  const auto query = readQuery(request);
  if (!query) return fail(query.error());
  const auto found = agent::FindSessions(ArchiveDir, *query, ctx);
  if (!found) return failLocal(kReadFailed, found.error());
  json::Value sessions = json::Value::array();
  for (const auto& s : found->Sessions) sessions.push_back(sessionJSON(s));
  // The count and the truncated mark are the search's own and are not worked out from the length
  // of the list.
  return writeJSON(
      200, json::Value{{"sessions", std::move(sessions)}, {"count", found->Count}, {"truncated", found->Truncated}});
}

// The whole result, made and sent a piece at a time: the memory it takes does
// not grow with the archive.
Reply Server::historyCsv(const Request& request, const base::Context&) {
  const auto query = readQuery(request);
  if (!query) return fail(query.error());
  // These days only name the file. The scan gets the query itself, with its open sides.
  const auto [from, to] = exportDays(*query, ArchiveDir, Clock->Now());
  struct Export {
    agent::HistoryScan scan;
    bool started = false;
    bool ended = false;
  };
  // The state must outlive this function, since the pieces are made after it returns. Copies of
  // the closure share it, so each call goes on where the one before stopped.
  auto state = std::make_shared<Export>(Export{agent::HistoryScan(ArchiveDir, *query)});
  Reply reply;
  reply.headers = {{"Content-Type", "text/csv; charset=utf-8"},
                   {"Content-Disposition", "attachment; filename=\"" + CsvFileName(from, to) + "\""}};
  // Each call makes the next piece. An empty piece comes only once the scan has ended, because the
  // loop otherwise goes on until it has enough text.
  reply.stream = [state](const base::Context& ctx) -> std::expected<std::string, base::Error> {
    std::string piece;
    if (!state->started) {
      // Marked so that the start goes out once. It is sent even when no event matches, so an empty
      // result is still a file with its beginning.
      state->started = true;
      piece = CsvStart();
    }
    // The size is tested between records, so a record is not split over two pieces and a piece can
    // pass 64 KiB by less than one record.
    while (!state->ended && piece.size() < kCsvPieceBytes) {
      auto event = state->scan.Next(ctx);
      // Earlier pieces may already have been sent, so the error goes to the caller of the stream
      // and cannot become an error reply here. The records gathered in this call are lost with it.
      if (!event) return std::unexpected(event.error());
      if (!*event) {
        state->ended = true;
        break;
      }
      piece += CsvRecord(**event);
    }
    return piece;
  };
  return reply;
}

}  // namespace velotrand::ui
