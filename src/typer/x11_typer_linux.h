#pragma once

// The Linux typer: XTest key events on the X display. Linux only.

#include <X11/Xlib.h>

#include <cstddef>

#include "base/clock.h"
#include "typer/key_lending.h"
#include "typer/x11_strokes_linux.h"
#include "typer/typer.h"

namespace velotrand::typer {

struct X11Options {
  // Lends at most this many spare keycodes (0: all the keyboard has).
  std::size_t spareLimit = 0;
  // How long a lent keycode stays bound to its character after its last press.
  std::chrono::milliseconds quiet = kLentKeyQuiet;
  const base::Clock* clock = &base::RealClock();
};

// Every character that the keyboard mapping has goes as its key (with Shift or AltGr where
// the mapping has it on that level), whatever the keys were planned for: a program reads
// such a key right however late it handles it. Only the characters the mapping lacks go
// through spare keycodes lent to them (see KeyLending).
class x11Typer final : public Typer {
 public:
  explicit x11Typer(X11Options options = {}) : options_(options), lending_(*options_.clock, options_.quiet) {}
  // Gives the lent keycodes back once their last presses have been quiet.
  ~x11Typer() override;
  x11Typer(const x11Typer&) = delete;
  x11Typer& operator=(const x11Typer&) = delete;

  // With a positive delay `check` runs before each character (a surrogate pair is one).
  std::expected<void, base::Error> Send(const std::vector<Key>& keys, std::chrono::milliseconds delay,
                                        const Check& check) override;

 private:
  std::expected<std::vector<Stroke>, base::Error> plan(Display* display, const std::vector<Key>& keys);
  std::expected<void, base::Error> type(Display* display, std::span<const Stroke> strokes,
                                        std::chrono::milliseconds delay, const Check& check);

  X11Options options_;
  KeyLending lending_;
};

}  // namespace velotrand::typer
