// Searching the monthly archive: which events a query finds, in which order,
// and paging through them with a cursor.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "agent/history_search.h"
#include "agent/history_sessions.h"
#include "archive/month_files.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

namespace velotrand::agent {
namespace {

using testing::TempDir;

// Converts a wall-clock hour in the process's current zone, so the zone must be set before this is
// called. The tm fields count years from 1900 and months from 0: December 2026 becomes 126 and 11.
// A tm_isdst of -1 lets mktime decide about daylight saving.
base::TimePoint localTime(int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

Event scan(base::TimePoint at, std::string value, std::string session, std::string phone,
           std::string outcome = kTyped) {
  // The ids are derived from the names, "A" giving "dev-A" and "Inventario" giving "s-Inventario",
  // and the filters below ask for these ids. An empty name leaves an empty id.
  Event e;
  e.At = at;
  e.Value = std::move(value);
  e.From = "Teléfono " + phone;
  e.DeviceID = phone.empty() ? "" : "dev-" + phone;
  e.Session = session;
  e.SessionID = session.empty() ? "" : "s-" + session;
  e.Outcome = std::move(outcome);
  return e;
}

// Seven events over three month files, placed around the month edges. The zone is set as a member,
// before SetUp computes any time. Five hours behind UTC, 31 October 23:00 is already 1 November in
// UTC, so sorting by UTC month would put that event in the wrong file.
class HistorySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Oldest first, as they were recorded; each in the file of its month.
    events = {
        scan(localTime(2026, 10, 31, 23), "OCT-ÚLTIMO", "Inventario", "A"),
        scan(localTime(2026, 11, 1, 0), "nov-primero", "Inventario", "A"),
        scan(localTime(2026, 11, 15, 10), "Ñandú-77", "", "B", kFailed),
        scan(localTime(2026, 11, 30, 23), "nov-último", "Recepción", "B", kHeld),
        scan(localTime(2026, 12, 1, 8), "7501031311309", "Inventario", "A"),
        scan(localTime(2026, 12, 3, 9), "ñandú-78", "Inventario", "C", kPaused),
        scan(localTime(2026, 12, 3, 10), "7501031311309", "Recepción", "B"),
    };
    // Lines already in the month's file are put before the new one, keeping the recorded order:
    // one line for October, three for November and three for December.
    for (const Event& e : events) {
      const auto path = archive::MonthFile(dir.path(), archive::LocalMonth(e.At));
      std::string text = std::filesystem::exists(path) ? testing::ReadText(path) : "";
      testing::WriteText(path, text + EncodeEventLine(e) + "\n");
    }
  }

  // The values found, newest first, reading pages of `page` events through the cursor.
  std::vector<std::string> Found(const HistoryQuery& query, std::size_t page = 100) {
    std::vector<std::string> values;
    std::optional<HistoryCursor> before;
    // The limit turns a cursor that never advances into a failure instead of an endless loop.
    // Seven events read two at a time need only four pages.
    for (int pages = 0; pages < 50; ++pages) {
      HistoryScan scan(dir.path(), query, before);
      std::size_t taken = 0;
      while (taken < page) {
        auto event = scan.Next({});
        EXPECT_TRUE(event);
        // Two levels of result: an empty outer one means the search failed or was stopped, an
        // empty inner one means that no events are left.
        if (!event || !*event) return values;
        values.push_back((*event)->Value);
        ++taken;
      }
      before = scan.Position();
      if (!before) return values;
      // Clients would carry the cursor as text, so each one must survive the trip to text and back
      // unchanged.
      EXPECT_EQ(ParseCursor(CursorText(*before)), before);
    }
    ADD_FAILURE() << "paging does not end";
    return values;
  }

  testing::FiveHoursBehindUTC zone;
  TempDir dir;
  std::vector<Event> events;
};

TEST_F(HistorySearch, FindsWhatEachFilterAsksNewestFirst) {
  const auto day = [](int y, int m, int d) { return archive::Date{y, m, d}; };
  // A filter left out matches everything, whereas a Session set to "" asks for the events without
  // a session; the two must not be treated alike.
  struct Case {
    const char* what;
    HistoryQuery query;
    std::vector<std::string> values;
  } cases[] = {
      {"everything",
       {},
       {"7501031311309", "ñandú-78", "7501031311309", "nov-último", "Ñandú-77", "nov-primero", "OCT-ÚLTIMO"}},
      {"one local day", {.From = day(2026, 12, 3), .To = day(2026, 12, 3)}, {"7501031311309", "ñandú-78"}},
      {"a month's edges in local time",
       {.From = day(2026, 11, 1), .To = day(2026, 11, 30)},
       {"nov-último", "Ñandú-77", "nov-primero"}},
      {"from a day on", {.From = day(2026, 12, 2)}, {"7501031311309", "ñandú-78"}},
      {"up to a day", {.To = day(2026, 10, 31)}, {"OCT-ÚLTIMO"}},
      {"any part of the value, letter case ignored", {.Text = "ÑANDÚ"}, {"ñandú-78", "Ñandú-77"}},
      {"accents count: n is not ñ", {.Text = "nandu"}, {}},
      {"capital accented letters", {.Text = "último"}, {"nov-último", "OCT-ÚLTIMO"}},
      {"a session by its id", {.Session = "s-Inventario"}, {"ñandú-78", "7501031311309", "nov-primero", "OCT-ÚLTIMO"}},
      {"no session", {.Session = ""}, {"Ñandú-77"}},
      {"a phone", {.Phone = "dev-B"}, {"7501031311309", "nov-último", "Ñandú-77"}},
      {"a session of one phone",
       {.Session = "s-Inventario", .Phone = "dev-A"},
       {"7501031311309", "nov-primero", "OCT-ÚLTIMO"}},
      {"an outcome", {.Outcome = kHeld}, {"nov-último"}},
      {"everything at once", {.From = day(2026, 12, 1), .Text = "750", .Phone = "dev-A"}, {"7501031311309"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Found(c.query), c.values) << c.what;
    // Small pages end inside and between months. For "s-Inventario" the first page holds the two
    // December events and the second goes from November into October.
    EXPECT_EQ(Found(c.query, 2), c.values) << c.what << ", two at a time across the months";
  }
}

TEST_F(HistorySearch, DamagedLinesArePassedOver) {
  const auto path = archive::MonthFile(dir.path(), {2026, 12});
  // Three kinds of damage: text that is not JSON, a line cut short inside a string, and valid JSON
  // that holds no event.
  testing::WriteText(path, "no es json\n" + testing::ReadText(path) + "{\"at\":\"2026-12-0\n{}\n");
  EXPECT_EQ(Found({.From = archive::Date{2026, 12, 1}}),
            (std::vector<std::string>{"7501031311309", "ñandú-78", "7501031311309"}));
}

TEST_F(HistorySearch, CursorsAreReadStrictly) {
  EXPECT_EQ(ParseCursor("2026-11.123"), (HistoryCursor{{2026, 11}, 123}));
  for (const char* bad : {"", "2026-11", "2026-11.", "2026-13.5", "2026-11.-1", "2026-11.5x", "x.5", "2026-11.1.2"}) {
    EXPECT_FALSE(ParseCursor(bad)) << bad;
  }
}

TEST_F(HistorySearch, AStoppedSearchSaysSo) {
  auto [ctx, cancel] = base::WithCancel({});
  cancel();
  HistoryScan scan(dir.path(), {});
  // The context is cancelled before the first read. The failure must show in the outer result, or
  // a stopped search would look like one that found nothing.
  EXPECT_FALSE(scan.Next(ctx));
}

TEST_F(HistorySearch, SessionsAreSummedUpNewestFirst) {
  // Events are grouped by session and phone together, and groups are ordered by their latest
  // event: Recepción on B (2), Inventario on C (1), Inventario on A (2), no session on B (1), six
  // in all.
  const auto found = FindSessions(dir.path(), {.From = archive::Date{2026, 11, 1}}, {});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Count, 6u);
  ASSERT_EQ(found->Sessions.size(), 4u);
  const SessionSummary& first = found->Sessions[0];
  EXPECT_EQ(first.Session, "s-Recepción");
  EXPECT_EQ(first.Phone, "dev-B");
  EXPECT_EQ(first.Count, 2u);
  EXPECT_EQ(first.First, events[3].At);
  EXPECT_EQ(first.Last, events[6].At);
  EXPECT_EQ(found->Sessions[1].Phone, "dev-C");
  EXPECT_EQ(found->Sessions[2].Count, 2u) << "Inventario on phone A, in two months";
  EXPECT_EQ(found->Sessions[3].Session, "");
  EXPECT_FALSE(found->Truncated);

  // The cap limits only the sessions listed. All seven events still count, and two of the four
  // groups are left out, which sets Truncated.
  const auto capped = FindSessions(dir.path(), {}, {}, 2);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->Sessions.size(), 2u);
  EXPECT_EQ(capped->Count, 7u);
  EXPECT_TRUE(capped->Truncated);
}

}  // namespace
}  // namespace velotrand::agent
