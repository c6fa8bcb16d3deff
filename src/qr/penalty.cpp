#include "qr/penalty.h"

#include <cstdlib>

namespace velotrand::qr {
namespace {

constexpr int kRunBase = 3;
constexpr int kBlock = 3;
constexpr int kFinderLike = 40;
constexpr int kBalanceStep = 10;
constexpr int kOutside = 1 << 20;  // the light area beyond the symbol's edge

// Lengths of alternating colour runs along one line, framed by light runs for the area outside.
// Even indexes are light runs; a line that starts dark gets an empty light run first.
std::vector<int> runsOf(const std::vector<bool>& line) {
  std::vector<int> runs{kOutside};
  bool colour = false;
  for (bool dark : line) {
    if (dark == colour) {
      ++runs.back();
    } else {
      runs.push_back(1);
      colour = dark;
    }
  }
  if (colour) runs.push_back(0);
  runs.back() += kOutside;
  return runs;
}

// Rule 1 for the symbol's own runs (the framing light area is not part of them).
int runPenalty(const std::vector<int>& runs) {
  int penalty = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    int length = runs[i] - (i == 0 ? kOutside : 0) - (i + 1 == runs.size() ? kOutside : 0);
    if (length >= 5) penalty += kRunBase + length - 5;
  }
  return penalty;
}

// Rule 3: dark runs n, 3n, n between light runs n, with a light run of 4n or more on at least one side.
int finderPenalty(const std::vector<int>& runs) {
  int penalty = 0;
  for (std::size_t i = 3; i + 3 < runs.size(); i += 2) {
    int n = runs[i] / 3;
    if (runs[i] % 3 != 0 || n == 0) continue;
    bool core = runs[i - 2] == n && runs[i - 1] == n && runs[i + 1] == n && runs[i + 2] == n;
    if (core && (runs[i - 3] >= 4 * n || runs[i + 3] >= 4 * n)) penalty += kFinderLike;
  }
  return penalty;
}

int linePenalty(const std::vector<bool>& line) {
  std::vector<int> runs = runsOf(line);
  return runPenalty(runs) + finderPenalty(runs);
}

int blockPenalty(const std::vector<bool>& m, int size) {
  int penalty = 0;
  for (int y = 0; y + 1 < size; ++y) {
    for (int x = 0; x + 1 < size; ++x) {
      std::size_t at = static_cast<std::size_t>(y) * size + x;
      bool c = m[at];
      if (m[at + 1] == c && m[at + size] == c && m[at + size + 1] == c) penalty += kBlock;
    }
  }
  return penalty;
}

// Rule 4: ten points for each full five percent that the dark share lies away from half.
int balancePenalty(const std::vector<bool>& m) {
  long total = static_cast<long>(m.size()), dark = 0;
  for (bool d : m) dark += d ? 1 : 0;
  return static_cast<int>(std::labs(dark * 20 - total * 10) / total) * kBalanceStep;
}

}  // namespace

int Penalty(const std::vector<bool>& modules, int size) {
  int penalty = blockPenalty(modules, size) + balancePenalty(modules);
  std::vector<bool> row(static_cast<std::size_t>(size)), column(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    for (int j = 0; j < size; ++j) {
      row[static_cast<std::size_t>(j)] = modules[static_cast<std::size_t>(i) * size + j];
      column[static_cast<std::size_t>(j)] = modules[static_cast<std::size_t>(j) * size + i];
    }
    penalty += linePenalty(row) + linePenalty(column);
  }
  return penalty;
}

}  // namespace velotrand::qr
