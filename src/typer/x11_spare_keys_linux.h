#pragma once

// The X keyboard's spare keycodes as the lending uses them. Linux only.

#include <X11/Xlib.h>

#include <cstddef>

#include "typer/key_lending.h"
#include "typer/x11_keyboard_map_linux.h"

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

// Opens `lending` on `keyboard`: its keycodes without keysyms, and those lent before that
// still type their character (on every level).
void OpenLending(KeyLending& lending, const X11KeyboardMap& keyboard, std::size_t limit);

}  // namespace velotrand::typer
