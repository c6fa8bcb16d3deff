// Planning a 40-character value in keys mode, beside PlanFortyCharacters (unicode mode).

#include <benchmark/benchmark.h>

#include "support/fake_layout.h"
#include "typer/layout.h"

namespace velotrand {
namespace {

const std::string kValue = "7791234567890-ÑANDÚ-lote-2026/12/15-xyz";

// The Spanish layout's answers kept per layout, as the Windows typer keeps them.
void PlanFortyCharactersKeysModeCached(benchmark::State& state) {
  const typer::CachedLayout layout(std::make_unique<testing::FakeLayout>(testing::SpanishLayout()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(typer::LayoutKeys(typer::Plan(kValue, "enter", {.layoutKeys = true}), layout));
  }
}
BENCHMARK(PlanFortyCharactersKeysModeCached);

// The same with every lookup asked again.
void PlanFortyCharactersKeysModeUncached(benchmark::State& state) {
  const auto layout = testing::SpanishLayout();
  for (auto _ : state) {
    benchmark::DoNotOptimize(typer::LayoutKeys(typer::Plan(kValue, "enter", {.layoutKeys = true}), layout));
  }
}
BENCHMARK(PlanFortyCharactersKeysModeUncached);

}  // namespace
}  // namespace velotrand
