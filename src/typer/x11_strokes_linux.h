#pragma once

// Keys as strokes on the X display. Linux only.

#include <X11/X.h>

#include <expected>
#include <span>
#include <vector>

#include "base/error.h"
#include "typer/typer.h"

namespace velotrand::typer {

// One key press and release that must produce `keysym`. A character is typed through a
// spare keycode lent to its keysym; a key of the keyboard's own (`code`, with Shift when
// `shift` and AltGr when `altGr`) as it is; other strokes use the display's own key when
// it has one. Ctrl is held around it when `control`.
struct Stroke {
  KeySym keysym = NoSymbol;
  bool character = false;
  KeyCode code = 0;
  bool shift = false;
  bool altGr = false;
  bool control = false;

  bool operator==(const Stroke&) const = default;
};

// Latin-1 characters are their own keysym; every other character is 0x01000000 plus its code point.
KeySym CharacterKeysym(char32_t rune);

// One stroke per character (a surrogate pair joins into one; a lone surrogate becomes
// U+FFFD), a keyboard key for a key with a keycode, Tab and Enter as their keys. Other
// virtual keys are an error. Ctrl+] goes through a lent keycode whose first level is ],
// whatever level the keyboard has it on.
std::expected<std::vector<Stroke>, base::Error> Strokes(std::span<const Key> keys);

}  // namespace velotrand::typer
