/*
 * Hands out one shared system clock, built on the first call.
 */
#include "base/clock.h"

namespace velotrand::base {

const Clock& RealClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace velotrand::base
