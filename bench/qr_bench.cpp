/*
 * Times turning one link content into a QR code, once as a finished PNG and once as the encoded
 * symbol alone. Both use error correction level M, so the two times can be compared.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "qr/render.h"

namespace velotrand {
namespace {

// The link content a phone scans: about 90 bytes, version 5 at level M.
const std::string kLinkContent =
    R"({"code":"ABCD2345","pc":"Caja «1» \u0026 \u003cx\u003e","url":"https://nube.example.com"})";

void QrPngOfLinkContent(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = qr::QrPng(kLinkContent, qr::ErrorCorrection::M);
    // The content is constant, so the size from the last pass serves for the counter.
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(QrPngOfLinkContent)->Unit(benchmark::kMicrosecond);

void EncodeLinkContent(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qr::EncodeText(kLinkContent, qr::ErrorCorrection::M));
}
BENCHMARK(EncodeLinkContent)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velotrand
