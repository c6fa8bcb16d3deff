/*
 * Makes the random codes, identifiers and tokens, and checks codes that people type. Random output
 * starts in randomBytes: randomText maps each byte to one character of an alphabet, while
 * RandomToken writes each byte as two hexadecimal digits. NormalizeCode and DisplayCode are
 * opposites: one reduces typed text to the bare stored form, the other adds the hyphen back for
 * reading.
 */
#include "codes.h"

#include <array>
#include <random>
#include <span>

#include "base/log.h"
#include "base/random.h"
#include "base/utf.h"

namespace velotrand::devcloud {

namespace {

// Must stay at 32 characters, or randomText's even spread is lost; i, l, o and u are left out.
constexpr std::string_view kIdAlphabet = "abcdefghjkmnpqrstvwxyz0123456789";

// Random bytes from the system; std::random_device stands in if that ever fails.
template <std::size_t N>
std::array<unsigned char, N> randomBytes() {
  std::array<unsigned char, N> out{};
  if (!base::RandomBytes(std::as_writable_bytes(std::span(out)))) {
    base::Log("devcloud: la fuente de azar del sistema falló; se usa std::random_device");
    std::random_device device;
    for (auto& b : out) b = static_cast<unsigned char>(device());
  }
  return out;
}

// Each byte picks one of 32 characters; 256 is a multiple of 32, so every character is equally likely.
template <std::size_t N>
std::string randomText(std::string_view alphabet) {
  std::string out;
  for (unsigned char b : randomBytes<N>()) out += alphabet[b % alphabet.size()];
  return out;
}

}  // namespace

std::string NormalizeCode(std::string_view text) {
  std::string code;
  for (char c : base::TrimSpace(text)) {
    if (c == '-' || c == ' ') continue;
    // Only ASCII letters are folded; other bytes pass through and fail the alphabet check below. "
    // abcd-2345 " gives "ABCD2345", while "ABCD-1234" gives "" because 1 is not in the alphabet.
    code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (code.size() != kCodeLength) return "";
  for (char c : code) {
    if (kCodeAlphabet.find(c) == std::string_view::npos) return "";
  }
  return code;
}

std::string DisplayCode(std::string_view code) {
  if (code.size() != kCodeLength) return std::string(code);
  return std::string(code.substr(0, 4)) + "-" + std::string(code.substr(4));
}

std::string RandomCode() { return randomText<kCodeLength>(kCodeAlphabet); }

std::string RandomId(std::string_view prefix) { return std::string(prefix) + "_" + randomText<12>(kIdAlphabet); }

std::string RandomToken() {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : randomBytes<32>()) {
    // High half first: byte 0x3F becomes "3f".
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace velotrand::devcloud
