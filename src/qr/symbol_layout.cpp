#include "qr/symbol_layout.h"

#include <array>

namespace velotrand::qr {
namespace {

using PerVersion = std::array<std::uint8_t, kMaxVersion>;

// Indexed by level (L, M, Q, H), then version - 1.
constexpr std::array<PerVersion, 4> kEcPerBlock = {{
    {7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
}};

constexpr std::array<PerVersion, 4> kBlocks = {{
    {1, 1, 1, 1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7,  8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
}};

// Modules left for codewords once every function pattern and the format and version areas are drawn.
int dataModules(int version) {
  int size = SymbolSize(version);
  int modules = size * size - 3 * 64 - 2 * (size - 16) - 31;  // finders with separators, timing, format, dark module
  int centres = static_cast<int>(AlignmentCentres(version).size());
  if (centres > 0) {
    int patterns = centres * centres - 3;
    modules -= patterns * 25 - 2 * (centres - 2) * 5;  // alignment patterns, less their overlap with timing
  }
  if (version >= 7) modules -= 36;
  return modules;
}

}  // namespace

int SymbolSize(int version) { return 17 + 4 * version; }

BlockLayout LayoutOf(int version, ErrorCorrection level) {
  auto l = static_cast<std::size_t>(level);
  auto v = static_cast<std::size_t>(version - 1);
  BlockLayout layout;
  layout.totalCodewords = dataModules(version) / 8;
  layout.blocks = kBlocks[l][v];
  layout.ecPerBlock = kEcPerBlock[l][v];
  layout.dataCodewords = layout.totalCodewords - layout.blocks * layout.ecPerBlock;
  return layout;
}

std::vector<int> AlignmentCentres(int version) {
  if (version == 1) return {};
  int count = version / 7 + 2;
  int last = SymbolSize(version) - 7;
  // Centres are evenly spaced by an even step from the last one back towards 6; the first gap takes the rest.
  int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
  std::vector<int> centres(static_cast<std::size_t>(count));
  centres[0] = 6;
  for (int i = count - 1, at = last; i >= 1; --i, at -= step) centres[static_cast<std::size_t>(i)] = at;
  return centres;
}

int ByteCountBits(int version) { return version <= 9 ? 8 : 16; }

}  // namespace velotrand::qr
