#pragma once

// Questions about the windows of an X display, for the foreground probe. Linux only.

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

namespace velotrand::window {

// The top-level window that has the keyboard focus: _NET_ACTIVE_WINDOW when a window
// manager keeps it, else the input focus (or, when the focus follows the pointer, the
// window under the pointer) climbed to a child of the root. None when there is none.
Window FocusedWindow(Display* display);

// The end of the window's WM_TRANSIENT_FOR chain: the window itself when it has no owner.
Window RootOwner(Display* display, Window window);

// The _NET_WM_PID of the window; 0 when unknown.
std::uint32_t ProcessOf(Display* display, Window window);

// _NET_WM_NAME, else WM_NAME, as UTF-8; empty when it has neither.
std::string TitleOf(Display* display, Window window);

// The class of WM_CLASS (its name when the class is empty); empty when it has none.
std::string ClassOf(Display* display, Window window);

}  // namespace velotrand::window
