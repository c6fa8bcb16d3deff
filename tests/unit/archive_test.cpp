// The monthly archive of the history: which file an event goes to, lines that
// survive a torn end, and the months it keeps.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/backward_lines.h"
#include "archive/calendar.h"
#include "archive/month_files.h"
#include "base/line_reader.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

namespace velotrand::archive {
namespace {

using testing::FakeClock;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// A moment given in this PC's local time.
base::TimePoint localTime(int year, int month, int day, int hour, int minute) {
  // struct tm counts years from 1900 and months from 0. With tm_isdst at -1, mktime decides about
  // daylight saving itself. It uses the process's time zone, so a test that needs a known moment
  // must have set the zone first.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The form is exact: four, two and two digits joined by hyphens, with nothing after them. The day
// must exist too: 29 February passes in 2024 but not in 2026, and year 0000 is refused.
TEST(Calendar, DatesAreReadStrictlyAndMoveAlongTheCalendar) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"2026-12-16", true},   {"2024-02-29", true}, {"2026-02-29", false}, {"2026-13-01", false},
      {"2026-00-10", false},  {"2026-1-5", false},  {"26-12-16", false},   {"2026/12/16", false},
      {"2026-12-16 ", false}, {"", false},          {"0000-01-01", false}, {"2026-04-31", false},
  };
  for (const auto& c : cases) {
    const auto date = ParseDate(c.text);
    EXPECT_EQ(date.has_value(), c.valid) << c.text;
    // A date that was accepted must give back the very text it was read from.
    if (date) EXPECT_EQ(DateText(*date), c.text);
  }
  // Steps across a year's end and back over a leap day; the month steps below cross the year in
  // both directions.
  EXPECT_EQ(AddDays({2026, 12, 31}, 1), (Date{2027, 1, 1}));
  EXPECT_EQ(AddDays({2024, 3, 1}, -1), (Date{2024, 2, 29}));
  EXPECT_EQ(AddMonths({2026, 1}, -1), (Month{2025, 12}));
  EXPECT_EQ(AddMonths({2026, 12}, -12), (Month{2025, 12}));
  EXPECT_EQ(AddMonths({2026, 12}, 1), (Month{2027, 1}));
}

// An archive over an empty temporary folder, in a fixed time zone. The zone is declared first, so
// it is in force before the other members are built and restored after they are gone; the archive
// comes last because it uses those above it.
class ArchiveFiles : public ::testing::Test {
 protected:
  std::vector<std::string> Lines(Month month) {
    std::vector<std::string> lines;
    auto reader = base::LineReader::Open(MonthFile(dir.path(), month));
    // A month without a readable file counts as having no lines.
    if (!reader) return lines;
    // Two levels of emptiness: a failed read ends the loop, and an empty inner value means the end
    // of the file.
    while (auto line = reader->Next()) {
      if (!*line) break;
      lines.push_back(**line);
    }
    return lines;
  }

  testing::FiveHoursBehindUTC zone;
  TempDir dir;
  FakeClock clock;
  std::int64_t months = 13;
  // The number of months is asked through the callback, so a test can change `months` after the
  // archive is built.
  Archive archive{clock, dir.path(), [this] { return months; }};
};

TEST_F(ArchiveFiles, AnEventGoesToTheFileOfItsLocalMonth) {
  // At five hours behind, 23:59 on 30 November is 04:59 UTC on 1 December; the next event, one
  // minute later, opens the December file.
  archive.Append(localTime(2026, 11, 30, 23, 59), R"({"value":"noviembre"})");
  archive.Append(localTime(2026, 12, 1, 0, 0), R"({"value":"diciembre"})");
  archive.Append(localTime(2026, 12, 16, 9, 0), R"({"value":"hoy"})");
  EXPECT_EQ(Lines({2026, 11}), std::vector<std::string>{R"({"value":"noviembre"})"})
      << "30 November 23:59 local is already December in UTC";
  EXPECT_EQ(Lines({2026, 12}), (std::vector<std::string>{R"({"value":"diciembre"})", R"({"value":"hoy"})"}));
  EXPECT_EQ(ArchivedMonths(dir.path()), (std::vector<Month>{{2026, 11}, {2026, 12}}));
}

TEST_F(ArchiveFiles, ATornLastLineDoesNotSwallowTheNextOne) {
  WriteText(dir / "2026-12.jsonl", "{\"value\":\"entero\"}\n{\"value\":\"cort");
  archive.Append(localTime(2026, 12, 16, 9, 0), R"({"value":"nuevo"})");
  // The torn piece stays as it was and gets a newline before the new event, so just that piece is
  // lost to a reader.
  EXPECT_EQ(ReadText(dir / "2026-12.jsonl"), "{\"value\":\"entero\"}\n{\"value\":\"cort\n{\"value\":\"nuevo\"}\n");
}

TEST_F(ArchiveFiles, NoMonthsKeptWritesNothing) {
  months = 0;
  archive.Append(localTime(2026, 12, 16, 9, 0), R"({"value":"x"})");
  EXPECT_FALSE(std::filesystem::exists(dir / "2026-12.jsonl"));
}

TEST_F(ArchiveFiles, OldMonthsAreDeletedAtStartAndAtTheDaysTurn) {
  // The text file has no month for a name and must outlive the pruning.
  for (const char* name : {"2025-10.jsonl", "2025-11.jsonl", "2025-12.jsonl", "2026-12.jsonl", "notas.txt"}) {
    WriteText(dir / name, "{}\n");
  }
  // The clock reads 15 December 2026: thirteen months reach back to December 2025.
  archive.PruneIfNewDay();
  EXPECT_EQ(ArchivedMonths(dir.path()), (std::vector<Month>{{2025, 12}, {2026, 12}}));
  EXPECT_TRUE(std::filesystem::exists(dir / "notas.txt")) << "files of others stay";

  // Twelve months reach back to January 2026, so December 2025 is now too old, but it stays until
  // a call on a later day.
  months = 12;
  clock.Advance(std::chrono::hours(10));
  archive.PruneIfNewDay();
  EXPECT_EQ(ArchivedMonths(dir.path()).size(), 2u) << "the same day: nothing more is deleted";
  clock.Advance(std::chrono::hours(24));
  archive.PruneIfNewDay();
  EXPECT_EQ(ArchivedMonths(dir.path()), (std::vector<Month>{{2026, 12}}));

  months = 0;
  // Prune, unlike PruneIfNewDay, acts at once even though the day was already handled.
  archive.Prune();
  EXPECT_TRUE(ArchivedMonths(dir.path()).empty()) << "0 months keeps none";
}

TEST_F(ArchiveFiles, ClearingDeletesEveryMonthAndWritingGoesOn) {
  archive.Append(localTime(2026, 11, 2, 9, 0), R"({"value":"a"})");
  archive.Append(localTime(2026, 12, 2, 9, 0), R"({"value":"b"})");
  ASSERT_TRUE(archive.Clear());
  EXPECT_TRUE(ArchivedMonths(dir.path()).empty());
  // Clearing leaves the archive usable: the next event makes its month's file anew.
  archive.Append(localTime(2026, 12, 3, 9, 0), R"({"value":"c"})");
  EXPECT_EQ(Lines({2026, 12}), std::vector<std::string>{R"({"value":"c"})"});
}

TEST_F(ArchiveFiles, AFolderThatCannotBeWrittenIsLoggedOnceAndRecovers) {
  testing::LogCapture log;
  Archive blocked(clock, dir / "bloqueo", [] { return 13; });
  // A plain file where the folder should be makes the writes fail; removing it later lets the
  // archive create the folder.
  WriteText(dir / "bloqueo", "un archivo donde iría la carpeta");
  blocked.Append(localTime(2026, 12, 16, 9, 0), R"({"value":"a"})");
  blocked.Append(localTime(2026, 12, 16, 9, 1), R"({"value":"b"})");
  EXPECT_TRUE(blocked.Failing());
  std::filesystem::remove(dir / "bloqueo");
  blocked.Append(localTime(2026, 12, 16, 9, 2), R"({"value":"c"})");
  EXPECT_FALSE(blocked.Failing());
  const std::string text = log.Text();
  // The first and last places of the message are the same unless it was logged twice, so two
  // failed writes in a row give no second message.
  EXPECT_EQ(text.find("no se pudo guardar"), text.rfind("no se pudo guardar")) << text;
  EXPECT_NE(text.find("se guarda de nuevo"), std::string::npos) << text;
}

// Every line BackwardLines gives from `limit`, in the order given.
std::vector<std::string> backwards(const std::filesystem::path& path, std::optional<std::uint64_t> limit = {}) {
  std::vector<std::string> lines;
  auto reader = BackwardLines::Open(path, limit);
  EXPECT_TRUE(reader) << reader.error().Message();
  // The reader's state does not change here: the condition only guards a failed open, and the loop
  // ends by the break, on an error or at the start of the file.
  while (reader) {
    auto line = reader->Previous();
    EXPECT_TRUE(line);
    if (!line || !*line) break;
    lines.emplace_back(**line);
  }
  return lines;
}

TEST(BackwardLines, GivesWholeLinesNewestFirst) {
  TempDir dir;
  // Ten bytes above the limit, so this line has to be skipped without losing its neighbours.
  const std::string longLine(base::kMaxLineBytes + 10, 'L');
  const std::string acrossPieces(100 * 1024, 'p');
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty", "", {}},
      {"one line", "a\n", {"a"}},
      {"a line still being written is not read", "a\nb\nmedio", {"b", "a"}},
      {"carriage returns and empty lines", "a\r\n\r\nb\n", {"b", "", "a"}},
      {"lines longer than a read piece", "x\n" + acrossPieces + "\ny\n", {"y", acrossPieces, "x"}},
      {"an over-long line is skipped", "x\n" + longLine + "\ny\n", {"y", "x"}},
      {"an over-long line first", longLine + "\ny\n", {"y"}},
  };
  for (const auto& c : cases) {
    WriteText(dir / "f.jsonl", c.content);
    EXPECT_EQ(backwards(dir / "f.jsonl"), c.lines) << c.what;
  }
}

TEST(BackwardLines, GoesOnFromWhereALineStarts) {
  TempDir dir;
  WriteText(dir / "f.jsonl", "uno\ndos\ntres\n");
  auto reader = BackwardLines::Open(dir / "f.jsonl");
  ASSERT_TRUE(reader);
  ASSERT_EQ(**reader->Previous(), "tres");
  // "tres" starts at byte 8, after "uno\n" and "dos\n". Used as a limit, that offset resumes with
  // the line before it and does not repeat "tres".
  const std::uint64_t start = reader->LineStart();
  EXPECT_EQ(backwards(dir / "f.jsonl", start), (std::vector<std::string>{"dos", "uno"}));
  // Byte 6 falls inside "dos", which spans 4 to 6; without its newline it counts as unfinished and
  // is left out.
  EXPECT_EQ(backwards(dir / "f.jsonl", 6), std::vector<std::string>{"uno"})
      << "a limit inside a line: that line is cut";
  // A limit past the 13 bytes of the file means its end.
  EXPECT_EQ(backwards(dir / "f.jsonl", 999), (std::vector<std::string>{"tres", "dos", "uno"}));
  EXPECT_FALSE(BackwardLines::Open(dir / "falta.jsonl"));
}

}  // namespace
}  // namespace velotrand::archive
