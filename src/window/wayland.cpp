/*
 * Either mark is enough; the session type must be exactly "wayland".
 */
#include "window/wayland.h"

namespace velotrand::window {

bool IsWayland(std::string_view waylandDisplay, std::string_view sessionType) {
  return !waylandDisplay.empty() || sessionType == "wayland";
}

}  // namespace velotrand::window
