#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velotrand::qr {

// Error-correction codewords of one block: the remainder of data(x) * x^n divided by the generator
// polynomial whose roots are a^0 .. a^(n-1) in GF(256) built on x^8 + x^4 + x^3 + x^2 + 1.
std::vector<std::uint8_t> ReedSolomonRemainder(std::span<const std::uint8_t> data, int ecCount);

}  // namespace velotrand::qr
