/*
 * Converts through localtime_r, whose tm_gmtoff already holds the offset, daylight saving
 * included.
 */
#include "base/local_time.h"

namespace velotrand::base {

LocalTime ToLocalTime(std::time_t t) {
  LocalTime out{};
  ::localtime_r(&t, &out.tm);
  out.offsetSeconds = out.tm.tm_gmtoff;
  return out;
}

}  // namespace velotrand::base
