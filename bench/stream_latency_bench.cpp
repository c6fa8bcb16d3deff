// From a phone's scan at the stand-in cloud to the keys reaching the typer,
// over loopback. Each sample starts just before the development request that
// makes the stand-in write the scan frame, so it includes that request.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>

#include "agent/agent.h"
#include "support/fake_desktop.h"
#include "support/stand_in_cloud.h"
#include "support/temp_dir.h"

namespace velotrand {
namespace {

using Clock = std::chrono::steady_clock;

// From the stream to the first key, and to the event in the history: range(0)
// 1 writes the monthly archive too, 0 history.jsonl alone.
void ScanToKeys(benchmark::State& state) {
  auto& cloud = testing::StandInCloud::Shared();
  testing::TempDir dir;
  testing::FakeDesktop desktop;
  desktop.Focus({0x100, 4242, 0, "Hoja de cálculo"});
  std::atomic<Clock::rep> typedAt = 0;
  desktop.AfterEachKey([&](std::size_t i) {
    if (i == 0) typedAt = Clock::now().time_since_epoch().count();
  });
  auto store = *config::Store::Open(dir / "agent.json");
  const auto device = cloud.PairNewDevice("Banco de pruebas");
  (void)store->SetPairing(cloud.BaseURL(), device.paired.DeviceID, "Banco", "", device.paired.Token);
  const std::string phone = cloud.LinkPhone(device, "Zebra");
  auto agent = agent::Agent::New(store, desktop.Typer(), desktop.Probe());
  (void)agent->UseHistory(dir / "history.jsonl");
  if (state.range(0) == 1) {
    agent->UseArchive(
        std::make_shared<archive::Archive>(base::RealClock(), dir / "historial", [] { return std::int64_t{13}; }));
  }
  agent->Start();
  while (agent->Snapshot().Status != "connected") std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::vector<double> micros, toHistory;
  std::size_t recorded = agent->Events().size();
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      typedAt = 0;
      const auto sent = Clock::now();
      cloud.Scan(phone, "7791234567890-" + std::to_string(i));
      while (typedAt == 0) std::this_thread::yield();
      micros.push_back(
          std::chrono::duration<double, std::micro>(Clock::duration(typedAt.load()) - sent.time_since_epoch()).count());
      while (agent->Events().size() == recorded) std::this_thread::yield();
      recorded = agent->Events().size();
      toHistory.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  std::sort(toHistory.begin(), toHistory.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["history_median_us"] = toHistory[toHistory.size() / 2];
  state.counters["history_p99_us"] = toHistory[toHistory.size() * 99 / 100];
  agent->Stop();
}
BENCHMARK(ScanToKeys)->ArgName("archive")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velotrand
