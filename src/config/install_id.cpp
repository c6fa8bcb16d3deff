/*
 * Makes random install IDs and checks the text form of stored ones. The check looks at shape
 * alone, not at the version bits that newUUID sets.
 */
#include "config/install_id.h"

#include <array>

#include "base/random.h"

namespace velotrand::config {

std::expected<std::string, base::Error> newUUID() {
  std::array<std::byte, 16> b;
  if (auto r = base::RandomBytes(b); !r) return std::unexpected(r.error());
  // Sets version 4 in byte 6 and the variant in byte 8: 0xFF becomes 0x4F in the first and 0xBF in
  // the second.
  b[6] = (b[6] & std::byte{0x0F}) | std::byte{0x40};
  b[8] = (b[8] & std::byte{0x3F}) | std::byte{0x80};
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before these bytes land at text positions 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[std::to_integer<int>(b[i]) >> 4];
    out += kHex[std::to_integer<int>(b[i]) & 0xF];
  }
  return out;
}

bool IsWellFormedInstallID(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace velotrand::config
