#pragma once

// Reading window properties from the X display. Linux only.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace velotrand::window {

// The atom of `name`, or None when no client ever named it (so no window has it).
Atom ExistingAtom(Display* display, const char* name);

// The items of a 32-bit property of `type`; empty when the window lacks it.
std::vector<unsigned long> Property32(Display* display, Window window, Atom property, Atom type);

// The first item of Property32, or 0.
unsigned long Property32First(Display* display, Window window, Atom property, Atom type);

// A text property as UTF-8: UTF8_STRING as it is, STRING as Latin-1, other encodings through
// Xlib; nullopt when the window lacks it.
std::optional<std::string> TextProperty(Display* display, Window window, Atom property);

}  // namespace velotrand::window
