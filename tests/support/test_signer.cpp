/*
 * Turns hex text into keys and bytes, and a raw pair of 32-byte integers into a DER sequence.
 */
#include "support/test_signer.h"

#include <stdexcept>

#include "update/hex.h"
#include "update/trusted_keys.h"

namespace velotrand::testing {

update::PublicKey PublicKeyOf(const TestKey& key) {
  const auto parsed = update::KeyFromHex(key.publicHex);
  if (!parsed) throw std::invalid_argument("not a test key");
  return *parsed;
}

std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  // An odd last digit is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// `raw` must hold at least 64 bytes. DER integers are signed and minimal: a leading zero goes
// unless the next byte has its top bit set, so 00 7F becomes 7F while 00 80 stays, and a leading
// 80 gains a 00. The body is at most 2 * (2 + 33) = 70 bytes, so one length byte is enough.
std::string DerFromRaw(const std::vector<std::uint8_t>& raw) {
  auto integer = [](const std::uint8_t* at) {
    std::string value(reinterpret_cast<const char*>(at), 32);
    while (value.size() > 1 && value[0] == '\0' && !(static_cast<unsigned char>(value[1]) & 0x80)) value.erase(0, 1);
    if (static_cast<unsigned char>(value[0]) & 0x80) value.insert(0, 1, '\0');
    return std::string{'\x02', static_cast<char>(value.size())} + value;
  };
  const std::string body = integer(raw.data()) + integer(raw.data() + 32);
  return std::string{'\x30', static_cast<char>(body.size())} + body;
}

}  // namespace velotrand::testing
