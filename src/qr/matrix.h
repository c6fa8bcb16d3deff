#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qr/qr_code.h"

namespace velotrand::qr {

// The module grid of one version while it is being built. Function modules (finders, separators,
// timing, alignment, format and version areas, dark module) are marked so data and masks skip them.
class Matrix {
 public:
  // A grid with every function pattern drawn and the format area reserved.
  explicit Matrix(int version);

  // Fills the data area with the codewords, most significant bit first, in the two-column zigzag.
  void PlaceCodewords(std::span<const std::uint8_t> codewords);
  // Flips every data module that the mask pattern (0 to 7) selects.
  void ApplyMask(int mask);
  void DrawFormat(ErrorCorrection level, int mask);

  int Size() const { return size_; }
  bool Dark(int x, int y) const { return dark_[index(x, y)]; }
  const std::vector<bool>& Modules() const { return dark_; }

 private:
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * size_ + x; }
  void set(int x, int y, bool dark);
  void drawFinder(int centreX, int centreY);
  void drawAlignment(int centreX, int centreY);
  void drawTiming();
  void drawVersion();
  void reserveFormat();

  int version_;
  int size_;
  std::vector<bool> dark_;
  std::vector<bool> function_;
};

}  // namespace velotrand::qr
