#include "qr/render.h"

#include <algorithm>
#include <cstdint>

#include "qr/png.h"

namespace velotrand::qr {
namespace {

constexpr std::uint8_t kDarkPixel = 0;
constexpr std::uint8_t kLightPixel = 255;

std::vector<std::uint8_t> paint(const QrCode& code, int side) {
  int scale = std::max(1, side / (code.size + 2 * kQuietZoneModules));
  int offset = (side - code.size * scale) / 2;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, kLightPixel);
  for (int y = 0; y < code.size * scale; ++y) {
    std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y + offset) * side + offset;
    for (int x = 0; x < code.size * scale; ++x) {
      if (code.Dark(x / scale, y / scale)) row[x] = kDarkPixel;
    }
  }
  return pixels;
}

}  // namespace

std::expected<std::vector<std::byte>, base::Error> QrPng(std::string_view text, ErrorCorrection level, int minPixels) {
  auto code = EncodeText(text, level);
  if (!code) return std::unexpected(code.error());
  int side = std::max(minPixels, code->size + 2 * kQuietZoneModules);
  return WritePng(side, side, paint(*code, side));
}

}  // namespace velotrand::qr
