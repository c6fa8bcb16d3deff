// history.jsonl under long values and a full disk: what is written per scan,
// what memory and the state report hold, and what survives a failed write.

#include <gtest/gtest.h>

#include <fstream>

#include "agent/event_log.h"
#include "support/fake_clock.h"
#include "support/fake_history_disk.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velotrand::agent {
namespace {

using namespace std::chrono_literals;

Event eventOf(const std::string& value) {
  Event event;
  event.At = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 9h;
  event.Value = value;
  event.Session = "Inventario";
  event.Outcome = kTyped;
  return event;
}

std::string longValue(std::size_t bytes, int n) {
  std::string value = std::to_string(n) + "-";
  value.resize(bytes, 'Q');
  return value;
}

std::vector<std::string> valuesIn(const std::filesystem::path& path) {
  testing::FakeClock clock;
  EventLog reread(clock);
  EXPECT_TRUE(reread.UseHistory(path));
  std::vector<std::string> values;
  for (const auto& event : reread.Events()) values.push_back(event.Value);
  return values;
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct LongValues {
  std::size_t valueBytes;
  int scans;  // enough for two rewrites at least
};

void PrintTo(const LongValues& values, std::ostream* out) { *out << values.valueBytes << " bytes"; }

class HistoryLongValuesTest : public ::testing::TestWithParam<LongValues> {
 protected:
  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeHistoryDisk disk;
};

// A full history of long values must not make every scan a rewrite of the
// whole file, nor fill memory and the state report with megabytes.
TEST_P(HistoryLongValuesTest, AFullHistoryCostsAFewLinesPerScanAndAFewMiBOfEvents) {
  const auto [valueBytes, scans] = GetParam();
  const auto path = dir / "history.jsonl";
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 1100; ++i) out << EncodeEventLine(eventOf(longValue(valueBytes, i))) << '\n';
  }
  EventLog log(clock, disk);
  ASSERT_TRUE(log.UseHistory(path));
  disk.written = 0;
  const int rewritesBefore = disk.replaced;
  for (int i = 0; i < scans; ++i) log.Record(eventOf(longValue(valueBytes, 1100 + i)));

  const std::size_t lineBytes = EncodeEventLine(eventOf(longValue(valueBytes, 9999))).size() + 1;
  EXPECT_GE(disk.replaced - rewritesBefore, 2) << "the file is still trimmed";
  EXPECT_LE(disk.written / scans, 12 * lineBytes) << "bytes written per scan";

  const EventsText text = log.Text();
  EXPECT_LE(text.JSON->size(), kMaxEventBytes + text.Count + 1);
  EXPECT_EQ(text.Count, log.Events().size());
  EXPECT_EQ(text.Counted, kMaxEvents) << "the page can tell how many the count alone would keep";
  EXPECT_EQ(valuesIn(path).front(), longValue(valueBytes, 1100 + scans - 1));
}

INSTANTIATE_TEST_SUITE_P(ValueSizes, HistoryLongValuesTest,
                         ::testing::Values(LongValues{60, 300}, LongValues{2 << 10, 300}, LongValues{8 << 10, 1200},
                                           LongValues{60 << 10, 250}),
                         [](const auto& info) { return std::to_string(info.param.valueBytes) + "Bytes"; });

struct FullDisk {
  const char* name;
  bool cutFails;
};

void PrintTo(const FullDisk& disk, std::ostream* out) { *out << disk.name; }

class HistoryFullDiskTest : public ::testing::TestWithParam<FullDisk> {
 protected:
  std::filesystem::path path() const { return dir / "history.jsonl"; }

  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeHistoryDisk disk;
  testing::LogCapture logged;
};

// The disk fills in the middle of a line; once it has room again, the next
// scan is saved whole, and those of the full spell with the next rewrite.
TEST_P(HistoryFullDiskTest, HalfLinesNeverSwallowTheNextScan) {
  disk.cutFails = GetParam().cutFails;
  EventLog log(clock, disk);
  ASSERT_TRUE(log.UseHistory(path())) << "no file yet";
  log.Record(eventOf("antes"));

  disk.full = true;
  log.Record(eventOf("lleno 1"));
  log.Record(eventOf("lleno 2"));
  EXPECT_TRUE(log.Unsaved());
  std::string text = logged.Text();
  EXPECT_EQ(countOf(text, "Historial: no se pudo guardar"), 1u) << text;
  EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;

  disk.full = false;
  log.Record(eventOf("después"));
  EXPECT_FALSE(log.Unsaved());
  EXPECT_NE(logged.Text().find("Historial: se guarda de nuevo"), std::string::npos);
  EXPECT_EQ(valuesIn(path()), (std::vector<std::string>{"después", "antes"}));

  clock.Advance(61s);
  log.Record(eventOf("más tarde"));
  EXPECT_EQ(valuesIn(path()), (std::vector<std::string>{"más tarde", "después", "lleno 2", "lleno 1", "antes"}));
}

INSTANTIATE_TEST_SUITE_P(Cuts, HistoryFullDiskTest,
                         ::testing::Values(FullDisk{"CutBack", false}, FullDisk{"CannotCut", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velotrand::agent
