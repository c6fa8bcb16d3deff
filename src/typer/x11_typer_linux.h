#pragma once

// The Linux typer: XTest key events on the X display. Linux only.

#include <cstddef>
#include <functional>

#include "typer/key_lender_linux.h"
#include "typer/typer.h"

namespace velotrand::typer {

struct X11Options {
  // Runs each time typed keys have reached the display, before a keycode lent to one of
  // their characters may be lent to another; a test holds it until its window has read them.
  std::function<void()> synced;
  // Lends at most this many spare keycodes (0: all the keyboard has).
  std::size_t spareLimit = 0;
};

class x11Typer final : public Typer {
 public:
  explicit x11Typer(X11Options options = {}) : options_(std::move(options)), lender_(options_.spareLimit) {}
  // Gives the lent keycodes back.
  ~x11Typer() override;
  x11Typer(const x11Typer&) = delete;
  x11Typer& operator=(const x11Typer&) = delete;

  // With a positive delay `check` runs before each character (a surrogate pair is one).
  std::expected<void, base::Error> Send(const std::vector<Key>& keys, std::chrono::milliseconds delay,
                                        const Check& check) override;

 private:
  std::expected<void, base::Error> type(Display* display, std::span<const Stroke> strokes,
                                        std::chrono::milliseconds delay, const Check& check);
  std::expected<void, base::Error> typeSegment(Display* display, std::span<const Stroke> segment,
                                               std::chrono::milliseconds delay, const Check& check);

  X11Options options_;
  keyLender lender_;
};

}  // namespace velotrand::typer
