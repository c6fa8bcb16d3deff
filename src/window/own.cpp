/*
 * Matches a window by its process, its owner's process or a title marker; PID 0 matches nothing.
 */
#include "window/foreground.h"

namespace velotrand::window {

bool Own(const Foreground& fg, std::uint32_t selfPID) {
  if (fg.PID != 0 && fg.PID == selfPID) return true;
  if (fg.OwnerPID != 0 && fg.OwnerPID == selfPID) return true;
  return fg.Title.find(kPageMarker) != std::string::npos;
}

}  // namespace velotrand::window
