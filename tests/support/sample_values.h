#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace velotrand::testing {

// `length` letters and digits, the same ones on every call: a long scanned value.
inline std::string LettersAndDigits(std::size_t length) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::mt19937 random(2026);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += kAlphabet[random() % 36];
  return text;
}

}  // namespace velotrand::testing
