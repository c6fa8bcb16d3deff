// Resident memory around a flood of scans: before, with the flood queued,
// and once every scan is recorded.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <thread>

#include "agent/agent.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

namespace velotrand {
namespace {

double residentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// 100,000 scans in bursts as fast as the queue takes them, typed into a fake desktop.
void FloodOfScans(benchmark::State& state) {
  for (auto _ : state) {
    testing::TempDir dir;
    testing::FakeDesktop desktop;
    desktop.Focus({0x100, 4242, 0, "Hoja de cálculo"});
    auto store = *config::Store::Open(dir / "agent.json");
    auto agent = agent::Agent::New(store, desktop.Typer(), desktop.Probe());
    (void)agent->UseHistory(dir / "history.jsonl");
    const double before = residentMiB();
    double peak = before;
    for (int i = 0; i < 100000; ++i) {
      cloud::Scan scan;
      scan.Value = "7791234567890-" + std::to_string(i);
      scan.SessionName = "Inventario";
      agent->enqueue(0, std::move(scan));
      if (i % 1000 == 0) peak = std::max(peak, residentMiB());
    }
    while (agent->EventsJSON().Version < 100000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_peak_MiB"] = std::max(peak, residentMiB());
    state.counters["rss_after_MiB"] = residentMiB();
  }
}
BENCHMARK(FloodOfScans)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace velotrand
