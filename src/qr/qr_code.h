#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velotrand::qr {

// Share of the symbol that can be restored when damaged: about 7, 15, 25 and 30 %.
enum class ErrorCorrection { L, M, Q, H };

// A finished symbol: size x size modules, row by row, true for dark.
struct QrCode {
  int version = 0;
  int size = 0;
  int mask = 0;
  std::vector<bool> modules;

  bool Dark(int x, int y) const { return modules[static_cast<std::size_t>(y) * size + x]; }
};

// Encodes the bytes of `utf8` in byte mode in the smallest version (1 to 40) that holds them,
// with the mask of lowest penalty. An error when even version 40 is too small.
std::expected<QrCode, base::Error> EncodeText(std::string_view utf8, ErrorCorrection level);

}  // namespace velotrand::qr
