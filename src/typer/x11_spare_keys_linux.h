#pragma once

// The X keyboard's spare keycodes as the lending uses them. Linux only.

#include <X11/Xlib.h>

#include <cstddef>

#include "typer/key_lending.h"

namespace velotrand::typer {

// Binds keycodes through the core keyboard mapping of `display`.
class x11SpareKeyboard final : public SpareKeyboard {
 public:
  explicit x11SpareKeyboard(Display* display) : display_(display) {}

  void Bind(Keycode code, Keysym keysym) override;
  std::expected<void, base::Error> Flush() override;
  void Sleep(std::chrono::milliseconds length) override;

 private:
  Display* display_;
};

// Opens `lending` on the keyboard of `display` as it is now: its keycodes without keysyms,
// and those lent before that still type their character (on every level).
void OpenLending(KeyLending& lending, Display* display, std::size_t limit);

}  // namespace velotrand::typer
