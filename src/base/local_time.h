#pragma once

#include <ctime>

namespace velotrand::base {

// The local calendar time of `t` and the offset of local time from UTC at that moment.
struct LocalTime {
  std::tm tm;
  long offsetSeconds;
};
LocalTime ToLocalTime(std::time_t t);

}  // namespace velotrand::base
