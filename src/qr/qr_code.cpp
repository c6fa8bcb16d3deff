#include "qr/qr_code.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "qr/codewords.h"
#include "qr/matrix.h"
#include "qr/penalty.h"
#include "qr/symbol_layout.h"

namespace velotrand::qr {
namespace {

constexpr int kMasks = 8;

int smallestVersion(std::size_t bytes, ErrorCorrection level) {
  for (int version = kMinVersion; version <= kMaxVersion; ++version) {
    if (bytes <= static_cast<std::size_t>(ByteCapacity(version, level))) return version;
  }
  return 0;
}

// Tries every mask on a copy of the placed grid and keeps the first of lowest penalty.
QrCode bestMasked(const Matrix& placed, int version, ErrorCorrection level) {
  QrCode best{version, placed.Size(), 0, {}};
  int bestPenalty = std::numeric_limits<int>::max();
  for (int mask = 0; mask < kMasks; ++mask) {
    Matrix candidate = placed;
    candidate.ApplyMask(mask);
    candidate.DrawFormat(level, mask);
    int penalty = Penalty(candidate.Modules(), candidate.Size());
    if (penalty < bestPenalty) {
      bestPenalty = penalty;
      best.mask = mask;
      best.modules = candidate.Modules();
    }
  }
  return best;
}

}  // namespace

std::expected<QrCode, base::Error> EncodeText(std::string_view utf8, ErrorCorrection level) {
  int version = smallestVersion(utf8.size(), level);
  if (version == 0) {
    return std::unexpected(base::Error("el texto no cabe en un código QR: " + std::to_string(utf8.size()) + " bytes"));
  }
  auto data = std::as_bytes(std::span(utf8.data(), utf8.size()));
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  Matrix matrix(version);
  matrix.PlaceCodewords(BuildCodewords(bytes, version, level));
  return bestMasked(matrix, version, level);
}

}  // namespace velotrand::qr
