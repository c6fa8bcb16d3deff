/*
 * Converts between bytes and hexadecimal text, two digits per byte with the high half first.
 */
#include "update/hex.h"

namespace velotrand::update {

namespace {

// -1 marks a character that isn't a hex digit.
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool DecodeHex(std::string_view hex, std::span<std::uint8_t> out) {
  // Rejects odd lengths too, and keeps both indexes below within `hex`.
  if (hex.size() != 2 * out.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = nibble(hex[2 * i]), low = nibble(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // "3f" gives 3 * 16 + 15 = 63. A bad digit further on returns false with the earlier bytes
    // already written, so `out` counts only on true.
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

std::string EncodeHex(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace velotrand::update
