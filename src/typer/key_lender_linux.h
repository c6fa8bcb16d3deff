#pragma once

// Spare keycodes of the X keyboard (those without keysyms) lent to the characters being
// typed. Linux only.

#include <X11/Xlib.h>

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "base/error.h"
#include "typer/x11_strokes_linux.h"

namespace velotrand::typer {

// A keycode stays lent after its value is typed, until another character needs it or
// RestoreAll runs: clients translate a keycode with the mapping they fetch when they read
// its event, which may be well after the key was sent.
class keyLender {
 public:
  // Uses at most `limit` keycodes (0: all the keyboard can spare).
  explicit keyLender(std::size_t limit) : limit_(limit) {}

  // Takes stock of the keyboard of `display` before a value: the keycodes without keysyms
  // and those lent before that still type their character.
  void Open(Display* display);

  // How many characters can hold a keycode at the same time.
  std::size_t size() const { return pool_.size(); }

  // Gives every distinct character of `strokes` (at most size() of them) a keycode of its
  // own that types it on both shift levels, keeping the keycodes already lent to them.
  std::expected<void, base::Error> Lend(std::span<const Stroke> strokes);

  // The keycode that types `stroke` now: the one lent to a character, else the display's own key.
  KeyCode CodeFor(const Stroke& stroke) const;

  // Whether `code` is lent to a character now.
  bool Lent(KeyCode code) const;

  // Gives every lent keycode that still types its character back its empty mapping.
  void RestoreAll(Display* display);

 private:
  struct lending {
    KeyCode code;
    KeySym keysym;
  };

  KeyCode freeCode(std::span<const KeySym> needed);
  void map(KeyCode code, KeySym keysym);

  std::size_t limit_;
  Display* display_ = nullptr;
  std::vector<KeyCode> pool_;  // the keycodes this value may use
  std::vector<lending> lent_;  // least recently used first
};

}  // namespace velotrand::typer
