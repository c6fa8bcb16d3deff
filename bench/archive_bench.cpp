// The monthly archive over a year of a busy shop: 13 months of 3,000 scans a
// day (about 1.2 million events). The first page of a search that finds
// nothing in the newest month, and a whole-year CSV export, with the
// resident memory each reaches.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "agent/history_search.h"
#include "archive/calendar.h"
#include "archive/month_files.h"
#include "support/temp_dir.h"
#include "ui/history_csv.h"

namespace velotrand {
namespace {

constexpr int kMonths = 13;
constexpr int kScansPerDay = 3000;

double procStatusMiB(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::stod(line.substr(std::string(key).size())) / 1024;
  }
  return 0;
}

// From now on VmHWM is the peak since this call.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Made once per run: the archive, and its size in bytes.
struct YearOfScans {
  testing::TempDir dir;
  std::uint64_t bytes = 0;

  YearOfScans() {
    const auto today = archive::LocalDate(std::chrono::system_clock::now());
    archive::Month month = archive::AddMonths(archive::MonthOf(today), 1 - kMonths);
    int serial = 0;
    for (int m = 0; m < kMonths; ++m, month = archive::AddMonths(month, 1)) {
      std::ofstream out(archive::MonthFile(dir.path(), month), std::ios::binary);
      for (int day = 1; day <= 28; ++day) {
        const auto midnight = std::chrono::sys_days(std::chrono::year(month.year) /
                                                    std::chrono::month(static_cast<unsigned>(month.month)) /
                                                    std::chrono::day(static_cast<unsigned>(day)));
        for (int i = 0; i < kScansPerDay; ++i, ++serial) {
          agent::Event e;
          e.At = midnight + std::chrono::hours(8) + std::chrono::seconds(i * 10);
          e.Value = "75010313" + std::to_string(10000 + serial % 90000);
          e.From = "Depósito " + std::to_string(serial % 4);
          e.DeviceID = "dev-" + std::to_string(serial % 4);
          e.Session = "Inventario " + std::to_string(day);
          e.SessionID = "s-" + std::to_string(m) + "-" + std::to_string(day);
          e.Outcome = agent::kTyped;
          e.Window = "Hoja de cálculo - Excel";
          e.Quantity = 1 + serial % 3;
          e.Symbology = "EAN_13";
          // One code of its own in the oldest month only: what the search looks for.
          if (m == 0 && day == 3 && i == 5) e.Value = "LOTE-BUSCADO-1";
          const std::string line = agent::EncodeEventLine(e) + "\n";
          out << line;
          bytes += line.size();
        }
      }
    }
  }
};

YearOfScans& year() {
  static YearOfScans made;
  return made;
}

void SearchFirstPageNoMatchInNewestMonth(benchmark::State& state) {
  YearOfScans& archive = year();
  resetPeakMemory();
  std::size_t found = 0;
  for (auto _ : state) {
    agent::HistoryScan scan(archive.dir.path(), {.Text = "lote-buscado"});
    found = 0;
    while (found < 200) {
      auto event = scan.Next({});
      if (!event || !*event) break;
      ++found;
    }
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["archive_MB"] = static_cast<double>(archive.bytes) / 1e6;
  state.counters["peak_rss_MiB"] = procStatusMiB("VmHWM:");
}
BENCHMARK(SearchFirstPageNoMatchInNewestMonth)->Unit(benchmark::kMillisecond)->Iterations(3);

void ExportWholeYearAsCsv(benchmark::State& state) {
  YearOfScans& archive = year();
  resetPeakMemory();
  std::uint64_t csvBytes = 0;
  for (auto _ : state) {
    agent::HistoryScan scan(archive.dir.path(), {});
    csvBytes = ui::CsvStart().size();
    for (;;) {
      auto event = scan.Next({});
      if (!event || !*event) break;
      csvBytes += ui::CsvRecord(**event).size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(archive.bytes) * state.iterations());
  state.counters["csv_MB"] = static_cast<double>(csvBytes) / 1e6;
  state.counters["peak_rss_MiB"] = procStatusMiB("VmHWM:");
}
BENCHMARK(ExportWholeYearAsCsv)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace velotrand
