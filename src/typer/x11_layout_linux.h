#pragma once

// The X keyboard's own keys as a layout: keycodes and their shift and AltGr levels. Linux only.

#include <X11/Xlib.h>

#include <functional>
#include <memory>

#include "typer/layout.h"
#include "typer/x11_keyboard_map_linux.h"

namespace velotrand::typer {

// The keys of `keyboard`, fetched from `display`, leaving out the keycodes for which
// `skip` is true (those lent to characters). Chords carry keycodes, Shift, and AltGr
// when the keyboard has an ISO_Level3_Shift key to press for it.
std::unique_ptr<Layout> X11Layout(Display* display, const X11KeyboardMap& keyboard,
                                  const std::function<bool(KeyCode)>& skip);

// The character that `keysym` stands for; 0 for keysyms that are not characters
// (dead keys, functions, and the legacy ones outside Latin-1 but the euro sign).
char32_t KeysymCharacter(KeySym keysym);

}  // namespace velotrand::typer
