#pragma once

#include <vector>

#include "qr/qr_code.h"

namespace velotrand::qr {

inline constexpr int kMinVersion = 1;
inline constexpr int kMaxVersion = 40;

// How the codewords of one version and level split into error-correction blocks.
struct BlockLayout {
  int totalCodewords = 0;  // data and error correction together
  int dataCodewords = 0;   // over all blocks
  int blocks = 0;
  int ecPerBlock = 0;
};

int SymbolSize(int version);
BlockLayout LayoutOf(int version, ErrorCorrection level);
// Centre coordinates of the alignment patterns on each axis (empty for version 1).
std::vector<int> AlignmentCentres(int version);
// Bits that the character count takes in byte mode.
int ByteCountBits(int version);

}  // namespace velotrand::qr
