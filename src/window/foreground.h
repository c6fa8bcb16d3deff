#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velotrand::window {

// The title of the agent's control page, and so of a browser window that shows it.
inline constexpr char kPageMarker[] = "Velotrand · esta PC";

// A snapshot of the window that has the keyboard focus.
struct Foreground {
  std::uintptr_t Handle = 0;   // 0: no foreground window
  std::uint32_t PID = 0;       // process of the window; 0 when unknown
  std::uint32_t OwnerPID = 0;  // process of the window's root owner when that is another window, else 0
  std::string Title;           // at most 511 UTF-16 units, as UTF-8
  std::string Class;           // window class (Windows) or WM_CLASS class (X11); empty when unknown
  bool Elevated = false;       // Windows refuses keys sent to it: its process runs above the agent
  std::string Program;         // file name of the process's program (Windows); empty when unknown

  bool operator==(const Foreground&) const = default;
};

// Reads the foreground window now; empty when there is none (or no display).
Foreground Current();

// The foreground probe as the delivery engine takes it, so tests can pass their own.
using Probe = std::function<Foreground()>;

std::uint32_t CurrentProcessID();

// True when the window belongs to the agent: its process or its root owner's
// is `selfPID`, or its title holds the page marker.
bool Own(const Foreground& fg, std::uint32_t selfPID);
inline bool Own(const Foreground& fg) { return Own(fg, CurrentProcessID()); }

// True when a window with `title` may receive scans under `filter`: an empty
// (or blank) filter allows all; otherwise the lower-cased title must contain
// the lower-cased filter, trimmed at both ends.
bool Allowed(std::string_view title, std::string_view filter);

}  // namespace velotrand::window
