#pragma once

#include <vector>

namespace velotrand::qr {

// The sum of the four penalty rules over a finished size x size symbol (row by row, true for dark):
// runs of five or more of one colour, 2x2 blocks of one colour, finder-like 1:1:3:1:1 patterns with four
// light modules beside them, and the distance of the dark share from one half.
int Penalty(const std::vector<bool>& modules, int size);

}  // namespace velotrand::qr
