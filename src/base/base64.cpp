/*
 * Converts bytes to Base64 text and back, three bytes to four characters of six bits each. Both
 * directions gather a group in one 24-bit number, first byte highest, and shift the parts out of
 * it. Empty input gives empty output.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace velotrand::base {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::span<const std::byte> data) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need 6 / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t n = (std::to_integer<std::uint32_t>(data[i]) << 16) |
                            (std::to_integer<std::uint32_t>(data[i + 1]) << 8) |
                            std::to_integer<std::uint32_t>(data[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = data.size() - i;
  // One byte left gives two characters and "==", two give three and "=". "Ma" is 0x4D6100 here,
  // giving the values 19, 22 and 4, so "TWE=".
  if (rest > 0) {
    std::uint32_t n = std::to_integer<std::uint32_t>(data[i]) << 16;
    if (rest == 2) n |= std::to_integer<std::uint32_t>(data[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::expected<std::vector<std::byte>, Error> Base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') clean += c;
  }
  if (clean.size() % 4 != 0) return std::unexpected(Error("illegal base64 data: wrong length"));
  std::vector<std::byte> out;
  out.reserve(clean.size() / 4 * 3);
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    const bool last = i + 4 == clean.size();
    std::array<int, 4> v{};
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = clean[i + k];
      // Padding may stand only in the last two places of the last group; elsewhere "=" has no
      // value and fails below.
      if (c == '=' && last && k >= 2) {
        ++padding;
        v[k] = 0;
        continue;
      }
      if (padding == 0) v[k] = valueOf(c);
      // Once padding has begun, another character is an error, as in "QQ=A". The position reported
      // counts without the line ends.
      if (padding > 0 || v[k] < 0) {
        return std::unexpected(Error("illegal base64 data at input byte " + std::to_string(i + k)));
      }
    }
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::byte>(n >> 16));
    // Each "=" takes away one byte: "TWE=" yields 0x4D and 0x61.
    if (padding < 2) out.push_back(static_cast<std::byte>((n >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<std::byte>(n & 0xFF));
  }
  return out;
}

}  // namespace velotrand::base
