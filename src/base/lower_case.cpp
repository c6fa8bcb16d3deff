/*
 * Lowers text by decoding each code point, looking it up in the sorted runs by binary search and
 * encoding the result again.
 */
#include "base/lower_case.h"

#include <algorithm>

#include "base/lower_case_table.h"
#include "base/utf.h"

namespace velotrand::base {

char32_t ToLower(char32_t rune) {
  const auto runs = LowerRuns();
  const auto after =
      std::upper_bound(runs.begin(), runs.end(), rune, [](char32_t r, const LowerRun& run) { return r < run.first; });
  if (after == runs.begin()) return rune;
  const LowerRun& run = *(after - 1);
  // With first 0x100, last 0x12E and stride 2, 0x102 is shifted by delta while 0x101 stays as it
  // is.
  if (rune > run.last || (rune - run.first) % run.stride != 0) return rune;
  return static_cast<char32_t>(static_cast<std::int32_t>(rune) + run.delta);
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto [rune, size] = DecodeRune(s);
    AppendUtf8(out, ToLower(rune));
    s.remove_prefix(size);
  }
  return out;
}

}  // namespace velotrand::base
