// The QR encoder's input: any bytes up to the capacity of version 40 encode,
// more never do, and libqrencode's symbol for the same bytes is ours under one
// of the eight masks (same version, codewords, placement, format and version
// areas). The first input byte picks the level.
//
// The mask itself may differ: libqrencode rounds the dark share to a whole
// percent before rating it, so a share such as 54.9 % costs it ten points that
// the rule's "each full 5 %" does not.

#include <qrencode.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "qr/codewords.h"
#include "qr/matrix.h"
#include "qr/qr_code.h"

namespace qr = velotrand::qr;
using velotrand::fuzz::Check;

namespace {

struct Level {
  qr::ErrorCorrection ours;
  QRecLevel reference;
  std::size_t capacity;  // bytes in byte mode at version 40
};

constexpr Level kLevels[] = {
    {qr::ErrorCorrection::L, QR_ECLEVEL_L, 2953},
    {qr::ErrorCorrection::M, QR_ECLEVEL_M, 2331},
    {qr::ErrorCorrection::Q, QR_ECLEVEL_Q, 1663},
    {qr::ErrorCorrection::H, QR_ECLEVEL_H, 1273},
};

using Reference = std::unique_ptr<QRcode, decltype(&QRcode_free)>;

bool sameModules(const qr::QrCode& ours, const QRcode& ref) {
  for (std::size_t i = 0; i < ours.modules.size(); ++i) {
    if (ours.modules[i] != ((ref.data[i] & 1) != 0)) return false;
  }
  return true;
}

bool oneOfOurMasks(const QRcode& ref, std::span<const std::uint8_t> bytes, const Level& level) {
  std::vector<bool> theirs(static_cast<std::size_t>(ref.width) * ref.width);
  for (std::size_t i = 0; i < theirs.size(); ++i) theirs[i] = (ref.data[i] & 1) != 0;
  qr::Matrix placed(ref.version);
  placed.PlaceCodewords(qr::BuildCodewords(bytes, ref.version, level.ours));
  for (int mask = 0; mask < 8; ++mask) {
    qr::Matrix candidate = placed;
    candidate.ApplyMask(mask);
    candidate.DrawFormat(level.ours, mask);
    if (candidate.Modules() == theirs) return true;
  }
  return false;
}

void compareWithReference(const qr::QrCode& ours, std::span<const std::uint8_t> bytes, const Level& level) {
  Reference ref(QRcode_encodeData(static_cast<int>(bytes.size()), bytes.data(), 0, level.reference), &QRcode_free);
  Check(ref != nullptr, "libqrencode encodes what fits");
  Check(ours.version == ref->version && ours.size == ref->width, "the same version as libqrencode");
  if (!sameModules(ours, *ref)) {
    Check(oneOfOurMasks(*ref, bytes, level), "libqrencode's symbol is ours under one of the masks");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Level& level = kLevels[data[0] % 4];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  auto code = qr::EncodeText(velotrand::fuzz::Text(bytes.data(), bytes.size()), level.ours);
  Check(code.has_value() == (bytes.size() <= level.capacity), "encodes exactly what version 40 holds");
  if (!code) return 0;
  Check(code->version >= 1 && code->version <= 40 && code->size == 17 + 4 * code->version, "a version's size");
  Check(code->modules.size() == static_cast<std::size_t>(code->size) * code->size, "one module per place");
  Check(code->mask >= 0 && code->mask <= 7, "one of the eight masks");
  if (!bytes.empty()) compareWithReference(*code, bytes, level);
  return 0;
}
