#pragma once

#include <cstdint>
#include <span>

namespace velotrand::base {

// Code points first, first + stride, ... up to last lower-case to themselves plus delta.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t stride;
};

// Sorted, without overlaps; code points outside every run are their own lower case.
std::span<const LowerRun> LowerRuns();

}  // namespace velotrand::base
