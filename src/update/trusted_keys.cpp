#include "update/trusted_keys.h"

#include "base/log.h"

namespace velotrand::update {

std::optional<PublicKey> KeyFromHex(std::string_view hex) {
  PublicKey key{};
  if (hex.size() != 2 * key.size()) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = nibble(hex[2 * i]), low = nibble(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  if (key[0] != 0x04) return std::nullopt;
  return key;
}

std::vector<PublicKey> TrustedKeys() {
  std::vector<PublicKey> keys;
  const std::string_view all = kTrustedKeysHex;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t comma = std::min(all.find(',', at), all.size());
    if (auto key = KeyFromHex(all.substr(at, comma - at))) keys.push_back(*key);
    at = comma + 1;
  }
  return keys;
}

}  // namespace velotrand::update
