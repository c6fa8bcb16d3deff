/*
 * Times four costs of handling scans: planning the keys of one value, draining a burst through the
 * queue, copying the recorded events, and loading a history file. All but the first build a
 * Fixture, an agent on a fake clock and a fake desktop that already has a target window in focus.
 * Setup runs before the timed loop or while timing is paused.
 */
#include <benchmark/benchmark.h>

#include "agent/agent.h"
#include "support/fake_clock.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

namespace velotrand {
namespace {

const window::Foreground kTarget{0x100, 4242, 0, "Hoja de cálculo"};

cloud::Scan scanOf(std::string value) {
  cloud::Scan scan;
  scan.Value = std::move(value);
  scan.SessionName = "Inventario";
  return scan;
}

void PlanFortyCharacters(benchmark::State& state) {
  const std::string value = "7791234567890-ÑANDÚ-lote-2026/12/15-xyz";
  for (auto _ : state) benchmark::DoNotOptimize(typer::Plan(value, "enter"));
}
BENCHMARK(PlanFortyCharacters);

// Members are destroyed in reverse order, so the agent goes first and joins its worker while the
// clock, which must outlive it, still exists.
struct Fixture {
  Fixture() {
    store = *config::Store::Open(dir / "agent.json");
    desktop.Focus(kTarget);
    agent = agent::Agent::New(store, desktop.Typer(), desktop.Probe(), clock);
  }
  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeDesktop desktop;
  std::shared_ptr<config::Store> store;
  std::shared_ptr<agent::Agent> agent;
};

// 500 scans arriving at once, from enqueue until the last one is recorded.
void BurstOfFiveHundredScans(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Fixture f;
    state.ResumeTiming();
    // Refused or failed scans are recorded as events too, so the wait below counts outcomes, not
    // typed values.
    for (int i = 0; i < 500; ++i) f.agent->enqueue(0, scanOf("7791234567890"));
    while (f.agent->Events().size() < 500) std::this_thread::yield();
  }
}
BENCHMARK(BurstOfFiveHundredScans)->Unit(benchmark::kMillisecond);

void CopyOfAThousandEvents(benchmark::State& state) {
  Fixture f;
  // While paused, Handle records each scan without typing it, so filling the log costs no key
  // planning or sending.
  f.store->UpdateSettings([](config::Settings& s) { s.Paused = true; });
  for (int i = 0; i < 1000; ++i) f.agent->Handle(scanOf("7791234567890-" + std::to_string(i)));
  for (auto _ : state) benchmark::DoNotOptimize(f.agent->Events());
}
BENCHMARK(CopyOfAThousandEvents)->Unit(benchmark::kMicrosecond);

void LoadAThousandLineHistory(benchmark::State& state) {
  Fixture f;
  f.store->UpdateSettings([](config::Settings& s) { s.Paused = true; });
  const auto path = f.dir / "history.jsonl";
  {
    // The inner scope destroys the writer before any reader opens the same file.
    auto writer = agent::Agent::New(f.store, f.desktop.Typer(), f.desktop.Probe(), f.clock);
    (void)writer->UseHistory(path);
    for (int i = 0; i < 1000; ++i) writer->Handle(scanOf("7791234567890-" + std::to_string(i)));
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto reader = agent::Agent::New(f.store, f.desktop.Typer(), f.desktop.Probe(), f.clock);
    state.ResumeTiming();
    benchmark::DoNotOptimize(reader->UseHistory(path));
  }
}
BENCHMARK(LoadAThousandLineHistory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velotrand

BENCHMARK_MAIN();
