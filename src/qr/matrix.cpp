/*
 * Draws a QR symbol module by module. The constructor lays down the fixed patterns and marks their
 * modules in function_; PlaceCodewords fills the unmarked ones and ApplyMask flips them, so
 * neither disturbs a pattern. Placing overwrites the data modules, so the mask must come after it.
 * DrawFormat touches only modules the constructor has already marked, and must be given the mask
 * that is applied.
 */
#include "qr/matrix.h"

#include <algorithm>
#include <cstdlib>

#include "qr/symbol_layout.h"

namespace velotrand::qr {
namespace {

// Remainder of value * 2^checkBits divided by the BCH generator, appended to value.
std::uint32_t withBch(std::uint32_t value, int checkBits, std::uint32_t generator) {
  // Long division without carries: each set bit from the top down is cleared by the shifted
  // generator. For version 7, 0x7000 xor 0x7C94 (0x1F25 << 2) leaves 0xC94, so the result is
  // 0x7C94.
  std::uint32_t rem = value << checkBits;
  for (int bit = 31; bit >= checkBits; --bit) {
    if ((rem >> bit) & 1U) rem ^= generator << (bit - checkBits);
  }
  return (value << checkBits) | rem;
}

std::uint32_t levelBits(ErrorCorrection level) {
  switch (level) {
    case ErrorCorrection::L: return 0b01;
    case ErrorCorrection::M: return 0b00;
    case ErrorCorrection::Q: return 0b11;
    case ErrorCorrection::H: return 0b10;
  }
  return 0;
}

// x is the column and y the row; mask 7 is handled by the default branch.
bool maskSelects(int mask, int x, int y) {
  switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (y / 2 + x / 3) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
  }
}

}  // namespace

Matrix::Matrix(int version)
    : version_(version),
      size_(SymbolSize(version)),
      dark_(static_cast<std::size_t>(size_ * size_), false),
      function_(dark_.size(), false) {
  // The timing lines run the full length of the symbol, so the finders must come later and
  // overwrite their ends.
  drawTiming();
  drawFinder(3, 3);
  drawFinder(size_ - 4, 3);
  drawFinder(3, size_ - 4);
  std::vector<int> centres = AlignmentCentres(version);
  // Without centres, size() - 1 would wrap round to a huge number.
  std::size_t last = centres.empty() ? 0 : centres.size() - 1;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    for (std::size_t j = 0; j < centres.size(); ++j) {
      // Three corners already hold finders: with three centres, nine pairs leave six patterns.
      bool onFinder = (i == 0 && j == 0) || (i == 0 && j == last) || (i == last && j == 0);
      if (!onFinder) drawAlignment(centres[j], centres[i]);
    }
  }
  reserveFormat();
  drawVersion();
}

void Matrix::set(int x, int y, bool dark) {
  dark_[index(x, y)] = dark;
  function_[index(x, y)] = true;
}

// The 7x7 finder with its light separator, clipped at the symbol's edge.
void Matrix::drawFinder(int centreX, int centreY) {
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      int x = centreX + dx, y = centreY + dy;
      if (x < 0 || y < 0 || x >= size_ || y >= size_) continue;
      int ring = std::max(std::abs(dx), std::abs(dy));
      set(x, y, ring != 2 && ring != 4);
    }
  }
}

void Matrix::drawAlignment(int centreX, int centreY) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) set(centreX + dx, centreY + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
  }
}

void Matrix::drawTiming() {
  for (int i = 0; i < size_; ++i) {
    set(6, i, i % 2 == 0);
    set(i, 6, i % 2 == 0);
  }
}

void Matrix::drawVersion() {
  if (version_ < 7) return;
  std::uint32_t bits = withBch(static_cast<std::uint32_t>(version_), 12, 0x1F25);
  for (int i = 0; i < 18; ++i) {
    bool dark = (bits >> i) & 1U;
    // The 18 bits fill a 3 by 6 block beside the top right finder, and its mirror image at the
    // bottom left: at size 45, bit 4 goes to (35, 1) and (1, 35).
    int a = size_ - 11 + i % 3, b = i / 3;
    set(a, b, dark);
    set(b, a, dark);
  }
}

// The values drawn are placeholders; the call marks the modules so that PlaceCodewords leaves them
// free.
void Matrix::reserveFormat() { DrawFormat(ErrorCorrection::M, 0); }

// Bit 0 is the least significant of the 15 format bits. The dark module sits beside the lower copy.
void Matrix::DrawFormat(ErrorCorrection level, int mask) {
  // Level L with mask 0 gives 0x23D6 with its check bits, and 0x77C4 after the final xor.
  std::uint32_t bits = withBch(levelBits(level) << 3 | static_cast<std::uint32_t>(mask), 10, 0x537) ^ 0x5412;
  auto bit = [bits](int i) { return ((bits >> i) & 1U) != 0; };
  // Row 6 and column 6 belong to the timing lines, so the first copy steps over them, with bits 6
  // to 8 placed singly round the corner.
  for (int i = 0; i <= 5; ++i) set(8, i, bit(i));
  set(8, 7, bit(6));
  set(8, 8, bit(7));
  set(7, 8, bit(8));
  for (int i = 9; i < 15; ++i) set(14 - i, 8, bit(i));
  for (int i = 0; i < 8; ++i) set(size_ - 1 - i, 8, bit(i));
  for (int i = 8; i < 15; ++i) set(8, size_ - 15 + i, bit(i));
  set(8, size_ - 8, true);
}

void Matrix::PlaceCodewords(std::span<const std::uint8_t> codewords) {
  std::size_t bit = 0, total = codewords.size() * 8;
  for (int right = size_ - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;  // the vertical timing column is never part of a pair
    // Pairs alternate in direction, starting upward at the right edge. At size 21, 20 goes up, 18
    // down, 8 up, and 5 down after the shift past column 6.
    bool upward = ((right + 1) & 2) == 0;
    for (int step = 0; step < size_; ++step) {
      int y = upward ? size_ - 1 - step : step;
      for (int x = right; x >= right - 1; --x) {
        // A marked module is passed over without using up a bit.
        if (function_[index(x, y)]) continue;
        bool dark = bit < total && ((codewords[bit / 8] >> (7 - bit % 8)) & 1U);
        dark_[index(x, y)] = dark;  // remainder bits after the last codeword stay light
        ++bit;
      }
    }
  }
}

// Applying the same mask twice restores the modules, so a mask can be tried and taken back.
void Matrix::ApplyMask(int mask) {
  for (int y = 0; y < size_; ++y) {
    for (int x = 0; x < size_; ++x) {
      if (!function_[index(x, y)] && maskSelects(mask, x, y)) dark_[index(x, y)] = !dark_[index(x, y)];
    }
  }
}

}  // namespace velotrand::qr
