#include "update/der_signature.h"

#include <algorithm>

namespace velotrand::update {

namespace {

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::size_t kHalf = 32;

// Reads one INTEGER at the front of `in` into `out` (right-aligned), and drops it from `in`.
bool takeInteger(std::span<const std::uint8_t>& in, std::span<std::uint8_t> out) {
  if (in.size() < 2 || in[0] != kInteger || in[1] >= 0x80) return false;
  const std::size_t length = in[1];
  if (length == 0 || in.size() < 2 + length) return false;
  auto value = in.subspan(2, length);
  if (value[0] & 0x80) return false;  // negative
  if (value[0] == 0) {
    if (value.size() == 1 || !(value[1] & 0x80)) return false;  // zero, or a padding DER forbids
    value = value.subspan(1);
  }
  if (value.size() > kHalf) return false;
  std::copy(value.begin(), value.end(), out.end() - static_cast<std::ptrdiff_t>(value.size()));
  in = in.subspan(2 + length);
  return true;
}

}  // namespace

std::optional<RawSignature> RawFromDer(std::span<const std::uint8_t> der) {
  if (der.size() < 2 || der[0] != kSequence || der[1] >= 0x80 || der.size() != 2u + der[1]) return std::nullopt;
  auto body = der.subspan(2);
  RawSignature raw{};
  const std::span<std::uint8_t> all(raw);
  if (!takeInteger(body, all.first(kHalf)) || !takeInteger(body, all.last(kHalf)) || !body.empty()) {
    return std::nullopt;
  }
  return raw;
}

}  // namespace velotrand::update
