#pragma once

// The test's windows belong to the test program, which the agent takes for its own and
// never types into: this probe reads the real foreground window and leaves its process
// out.

#include "window/foreground.h"

namespace velotrand::testing {

inline window::Foreground ForeignForeground() {
  window::Foreground fg = window::Current();
  fg.PID = 0;
  fg.OwnerPID = 0;
  return fg;
}

}  // namespace velotrand::testing
