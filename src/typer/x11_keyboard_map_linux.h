#pragma once

// The X keyboard mapping, fetched once. Linux only.

#include <X11/Xlib.h>

#include <span>

namespace velotrand::typer {

// The keysyms of every keycode as the display maps them at construction.
class X11KeyboardMap {
 public:
  explicit X11KeyboardMap(Display* display);
  ~X11KeyboardMap();
  X11KeyboardMap(const X11KeyboardMap&) = delete;
  X11KeyboardMap& operator=(const X11KeyboardMap&) = delete;

  // The keycodes are first() up to, not including, end(); none when the fetch failed.
  int first() const { return first_; }
  int end() const { return first_ + count_; }

  // The keysyms of `code`, in the core protocol's order; empty outside the range.
  std::span<const KeySym> Syms(int code) const;

  // True when the first keysym of `code` is `keysym` and every other is too, or is empty.
  bool Types(int code, KeySym keysym) const;

 private:
  int first_ = 0;
  int count_ = 0;
  int perCode_ = 0;
  KeySym* syms_ = nullptr;
};

}  // namespace velotrand::typer
