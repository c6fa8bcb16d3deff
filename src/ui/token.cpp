/*
 * Makes a random token as hexadecimal text, or passes on the error when the random source fails,
 * so no token is built from unfilled bytes.
 */
#include "ui/token.h"

#include <array>

#include "base/random.h"

namespace velotrand::ui {

std::expected<std::string, base::Error> NewToken() {
  std::array<std::byte, 24> bytes;
  if (auto filled = base::RandomBytes(bytes); !filled) return std::unexpected(filled.error());
  constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (std::byte b : bytes) {
    // High half first, leading zero kept: 0x0A gives "0a".
    token += kHex[std::to_integer<int>(b) >> 4];
    token += kHex[std::to_integer<int>(b) & 0xF];
  }
  return token;
}

}  // namespace velotrand::ui
