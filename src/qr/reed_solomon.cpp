#include "qr/reed_solomon.h"

#include <array>

namespace velotrand::qr {
namespace {

struct Field {
  std::array<std::uint8_t, 512> exp{};
  std::array<int, 256> log{};

  constexpr Field() {
    int value = 1;
    for (int i = 0; i < 255; ++i) {
      exp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
      log[static_cast<std::size_t>(value)] = i;
      value <<= 1;
      if (value & 0x100) value ^= 0x11D;
    }
    for (int i = 255; i < 512; ++i) exp[static_cast<std::size_t>(i)] = exp[static_cast<std::size_t>(i - 255)];
  }

  constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b) const {
    if (a == 0 || b == 0) return 0;
    return exp[static_cast<std::size_t>(log[a]) + static_cast<std::size_t>(log[b])];
  }
};

constexpr Field kField;

// Coefficients of the generator polynomial, highest degree first without the leading 1.
std::vector<std::uint8_t> generator(int degree) {
  std::vector<std::uint8_t> poly(static_cast<std::size_t>(degree), 0);
  poly.back() = 1;
  std::uint8_t root = 1;
  for (int i = 0; i < degree; ++i) {
    for (std::size_t j = 0; j < poly.size(); ++j) {
      poly[j] = kField.Multiply(poly[j], root);
      if (j + 1 < poly.size()) poly[j] ^= poly[j + 1];
    }
    root = kField.Multiply(root, 2);
  }
  return poly;
}

}  // namespace

std::vector<std::uint8_t> ReedSolomonRemainder(std::span<const std::uint8_t> data, int ecCount) {
  std::vector<std::uint8_t> divisor = generator(ecCount);
  std::vector<std::uint8_t> remainder(static_cast<std::size_t>(ecCount), 0);
  for (std::uint8_t byte : data) {
    std::uint8_t factor = byte ^ remainder.front();
    remainder.erase(remainder.begin());
    remainder.push_back(0);
    for (std::size_t i = 0; i < remainder.size(); ++i) remainder[i] ^= kField.Multiply(divisor[i], factor);
  }
  return remainder;
}

}  // namespace velotrand::qr
