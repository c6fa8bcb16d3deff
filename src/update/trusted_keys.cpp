/*
 * Turns the built-in comma-separated hex list into public keys, leaving out entries that do not
 * decode to an uncompressed point.
 */
#include "update/trusted_keys.h"

#include "update/hex.h"

namespace velotrand::update {

std::optional<PublicKey> KeyFromHex(std::string_view hex) {
  PublicKey key{};
  if (!DecodeHex(hex, key) || key[0] != 0x04) return std::nullopt;
  return key;
}

std::vector<PublicKey> TrustedKeys() {
  std::vector<PublicKey> keys;
  const std::string_view all = kTrustedKeysHex;
  for (std::size_t at = 0; at < all.size();) {
    // After the last entry `comma` is the list's size, so `at` passes the end and the loop stops.
    const std::size_t comma = std::min(all.find(',', at), all.size());
    if (auto key = KeyFromHex(all.substr(at, comma - at))) keys.push_back(*key);
    at = comma + 1;
  }
  return keys;
}

}  // namespace velotrand::update
