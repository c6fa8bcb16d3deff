/*
 * Applies IsWayland to this process's environment, read at each call.
 */
#include "base/env.h"
#include "window/wayland.h"

namespace velotrand::window {

bool WaylandSession() { return IsWayland(base::GetEnv("WAYLAND_DISPLAY"), base::GetEnv("XDG_SESSION_TYPE")); }

}  // namespace velotrand::window
