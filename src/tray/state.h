#pragma once

#include <string>

namespace velotrand::tray {

// The tray's view of the agent; a plain value.
struct State {
  bool Paired = false;
  bool Connected = false;
  bool Paused = false;
  bool Writing = false;  // follows all phones or at least one
  std::string Text;      // one line that sums the state up for the user

  // Scans made now would be typed.
  bool Active() const { return Connected && Writing && !Paused; }
  bool operator==(const State&) const = default;
};

}  // namespace velotrand::tray
