#pragma once

#include <string_view>

namespace velotrand::window {

// True for a Wayland session, read from its two marks: $WAYLAND_DISPLAY set,
// or $XDG_SESSION_TYPE "wayland". There keys reach X11 (XWayland) windows only.
bool IsWayland(std::string_view waylandDisplay, std::string_view sessionType);

// Whether this process runs in a Wayland session; never on Windows.
bool WaylandSession();

}  // namespace velotrand::window
