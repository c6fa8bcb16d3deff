/*
 * Copies the display's keycode table once and answers from that copy, so later mapping changes
 * need a new map.
 */
#include "typer/x11_keyboard_map_linux.h"

#include <algorithm>

namespace velotrand::typer {

X11KeyboardMap::X11KeyboardMap(Display* display) {
  int last = 0;
  XDisplayKeycodes(display, &first_, &last);
  syms_ = XGetKeyboardMapping(display, static_cast<KeyCode>(first_), last - first_ + 1, &perCode_);
  // Both ends are inclusive: 8 to 255 makes 248 keycodes. After a failed fetch the count is 0, so
  // Syms returns empty before it touches the null table.
  count_ = syms_ ? last - first_ + 1 : 0;
}

X11KeyboardMap::~X11KeyboardMap() {
  if (syms_) XFree(syms_);
}

std::span<const KeySym> X11KeyboardMap::Syms(int code) const {
  if (code < first_ || code >= end()) return {};
  return {syms_ + static_cast<std::size_t>(code - first_) * static_cast<std::size_t>(perCode_),
          static_cast<std::size_t>(perCode_)};
}

bool X11KeyboardMap::Types(int code, KeySym keysym) const {
  const std::span<const KeySym> syms = Syms(code);
  if (syms.empty() || syms[0] != keysym) return false;
  return std::ranges::all_of(syms, [&](KeySym s) { return s == keysym || s == NoSymbol; });
}

}  // namespace velotrand::typer
