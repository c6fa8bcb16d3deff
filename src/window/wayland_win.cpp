#include "window/wayland.h"

namespace velotrand::window {

// Under Wine the Linux session's variables show through; they say nothing about Windows.
bool WaylandSession() { return false; }

}  // namespace velotrand::window
