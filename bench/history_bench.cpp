// What the history costs per scan once history.jsonl is full: bytes written to
// disk, the events' share of a state report, and resident memory, for short
// codes and long QR codes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "agent/event_log.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace velotrand {
namespace {

// Bytes this process has handed to write() so far, all threads together.
std::uint64_t writtenBytes() {
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);) {
    if (line.starts_with("wchar:")) return std::stoull(line.substr(6));
  }
  return 0;
}

double residentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

agent::Event eventOf(std::size_t valueBytes, int n, const base::Clock& clock) {
  agent::Event event;
  event.At = clock.Now();
  event.Value = std::to_string(n) + "-";
  event.Value.resize(valueBytes, 'Q');
  event.Session = "Inventario";
  event.From = "Depósito";
  event.Outcome = agent::kTyped;
  event.Window = "Hoja de cálculo";
  return event;
}

// Starts from a history of 1100 lines of values of range(0) bytes, as after
// long use, then records range(1) scans of that size.
void HistoryWritesPerScan(benchmark::State& state) {
  const auto valueBytes = static_cast<std::size_t>(state.range(0));
  const auto scans = static_cast<int>(state.range(1));
  for (auto _ : state) {
    testing::TempDir dir;
    testing::FakeClock clock;
    const auto path = dir / "history.jsonl";
    {
      std::ofstream out(path, std::ios::binary);
      for (int i = 0; i < 1100; ++i) out << agent::EncodeEventLine(eventOf(valueBytes, i, clock)) << '\n';
    }
    agent::EventLog log(clock);
    (void)log.UseHistory(path);
    const std::uint64_t before = writtenBytes();
    for (int i = 0; i < scans; ++i) log.Record(eventOf(valueBytes, 1100 + i, clock));
    const std::uint64_t written = writtenBytes() - before;
    state.counters["written_per_scan"] = static_cast<double>(written) / scans;
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["report_events_bytes"] = static_cast<double>(log.Text().JSON->size());
    state.counters["events"] = static_cast<double>(log.Events().size());
    state.counters["rss_MiB"] = residentMiB();
  }
}
BENCHMARK(HistoryWritesPerScan)
    ->ArgNames({"value", "scans"})
    ->Args({60, 1000})
    ->Args({2 << 10, 1000})
    ->Args({8 << 10, 2000})
    ->Args({60 << 10, 500})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The time a scan's event takes to reach the history: range(0) 0 writes
// history.jsonl alone, as before the archive; 1 writes the archive too.
void RecordOneScan(benchmark::State& state) {
  testing::TempDir dir;
  testing::FakeClock clock;
  agent::EventLog log(clock);
  (void)log.UseHistory(dir / "history.jsonl");
  if (state.range(0) == 1) {
    log.UseArchive(std::make_shared<archive::Archive>(clock, dir / "historial", [] { return 13; }));
  }
  int n = 0;
  for (auto _ : state) log.Record(eventOf(13, n++, clock));
}
BENCHMARK(RecordOneScan)->ArgName("archive")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velotrand
