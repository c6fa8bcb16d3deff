// Typing on the X display at full speed (needs one: bench/x11_typing.sh runs these under
// Xvfb). Each benchmark also counts how many values a window that handles its key presses
// 50 ms late read exactly: speed that loses characters is no speed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "agent/agent.h"
#include "support/stand_in_cloud.h"
#include "support/sample_values.h"
#include "support/temp_dir.h"
#include "x11/late_reader.h"

namespace velotrand {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kAddress =
    "https://www.Ferreteria-Centro.example/p?id=AbC123xYz&lote=L-2026/12&ref=QWERTYUIOPasdfghjkl";

// Keys per second for a 2000-character value and its Enter, in the mode `state.range(0)`
// (0: unicode, 1: keys); the time runs until the keys have reached the display.
void X11TypeTwoThousandCharacters(benchmark::State& state) {
  testing::LateReader reader("Hoja de cálculo", 4242, 50ms);
  if (!reader.open()) return state.SkipWithError("no X display");
  const auto typer = typer::NewSystemTyper();
  const std::string value = testing::LettersAndDigits(2000);
  const auto keys = typer::Plan(value, "enter", {.layoutKeys = state.range(0) == 1});
  std::int64_t values = 0;
  for (auto _ : state) {
    if (!typer->Send(keys, 0ms, nullptr)) return state.SkipWithError("typing failed");
    ++values;
  }
  const std::string read = reader.Text();
  std::int64_t exact = 0;
  for (std::size_t at = 0; at + value.size() + 1 <= read.size(); at += value.size() + 1) {
    exact += read.compare(at, value.size() + 1, value + "\n") == 0;
  }
  state.counters["keys_per_s"] =
      benchmark::Counter(static_cast<double>(values * (value.size() + 1)), benchmark::Counter::kIsRate);
  state.counters["exact"] = static_cast<double>(exact);
  state.counters["values"] = static_cast<double>(values);
}
BENCHMARK(X11TypeTwoThousandCharacters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a phone's scan at the stand-in cloud to its Enter read by the window, through the
// real agent typing in the default mode: 100 scans of a 13-digit code (0) or of an address (1).
void X11ScanToEnter(benchmark::State& state) {
  testing::LateReader reader("Terminal de venta", 4242, 0ms);
  if (!reader.open()) return state.SkipWithError("no X display");
  auto& cloud = testing::StandInCloud::Shared();
  testing::TempDir dir;
  auto store = *config::Store::Open(dir / "agent.json");
  const auto device = cloud.PairNewDevice("Banco de pruebas");
  (void)store->SetPairing(cloud.BaseURL(), device.paired.DeviceID, "Banco", "", device.paired.Token);
  const std::string phone = cloud.LinkPhone(device, "Zebra");
  auto agent = agent::Agent::New(store, typer::NewSystemTyper(), window::Current);
  agent->Start();
  while (agent->Snapshot().Status != "connected") std::this_thread::sleep_for(5ms);

  const std::string value = state.range(0) == 0 ? "7791234567890" : kAddress;
  std::vector<double> millis;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const std::size_t enters = reader.Enters().size();
      const auto sent = Clock::now();
      cloud.Scan(phone, value);
      std::vector<Clock::time_point> read;
      while ((read = reader.Enters()).size() == enters) std::this_thread::sleep_for(100us);
      millis.push_back(std::chrono::duration<double, std::milli>(read.back() - sent).count());
    }
  }
  std::string want;
  for (std::size_t i = 0; i < millis.size(); ++i) want += value + "\n";
  std::sort(millis.begin(), millis.end());
  state.counters["p50_ms"] = millis[millis.size() / 2];
  state.counters["p99_ms"] = millis[millis.size() * 99 / 100];
  state.counters["exact"] = reader.Text() == want;
  agent->Stop();
}
BENCHMARK(X11ScanToEnter)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velotrand
