#pragma once

// The connection to the X display shared by the foreground probe and the X11 typer. Linux only.

#include <X11/Xlib.h>

#include <expected>
#include <memory>

#include "base/error.h"

namespace velotrand::x11 {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens the display that DISPLAY names. X errors go to TakeXError instead of ending the
// process, and a lost connection makes later calls fail instead of exiting. The error
// says in Spanish, without a final period, why there is no display.
std::expected<DisplayPtr, base::Error> OpenDisplay();

// The code of the first X error this thread received since the last call; 0 when none.
int TakeXError();

}  // namespace velotrand::x11
