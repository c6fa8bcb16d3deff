#include "typer/x11_spare_keys_linux.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "base/format.h"
#include "x11/display.h"

namespace velotrand::typer {

namespace {

// The keyboard mapping: `perCode` keysyms for each keycode from `first` on.
class keyboardMap {
 public:
  explicit keyboardMap(Display* display) {
    int last = 0;
    XDisplayKeycodes(display, &first_, &last);
    syms_ = XGetKeyboardMapping(display, static_cast<KeyCode>(first_), last - first_ + 1, &perCode_);
    count_ = syms_ ? last - first_ + 1 : 0;
  }
  ~keyboardMap() {
    if (syms_) XFree(syms_);
  }
  keyboardMap(const keyboardMap&) = delete;
  keyboardMap& operator=(const keyboardMap&) = delete;

  int first() const { return first_; }
  int end() const { return first_ + count_; }

  // True when every level of `code` is `keysym` or empty, and the first is `keysym`.
  bool types(int code, KeySym keysym) const {
    if (code < first_ || code >= end()) return false;
    const KeySym* syms = syms_ + (code - first_) * perCode_;
    if (syms[0] != keysym) return false;
    return std::all_of(syms, syms + perCode_, [&](KeySym s) { return s == keysym || s == NoSymbol; });
  }

 private:
  int first_ = 0;
  int count_ = 0;
  int perCode_ = 0;
  KeySym* syms_ = nullptr;
};

}  // namespace

void x11SpareKeyboard::Bind(Keycode code, Keysym keysym) {
  KeySym levels[2] = {keysym, keysym};
  XChangeKeyboardMapping(display_, code, 2, levels, 1);
}

std::expected<void, base::Error> x11SpareKeyboard::Flush() {
  XSync(display_, False);
  if (const int error = x11::TakeXError()) {
    return std::unexpected(base::Error(base::Fmt("La pantalla no aceptó las pulsaciones (error X %d).", error)));
  }
  return {};
}

void x11SpareKeyboard::Sleep(std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }

void OpenLending(KeyLending& lending, Display* display, std::size_t limit) {
  const keyboardMap keyboard(display);
  std::vector<Keycode> empty;
  for (int code = keyboard.first(); code < keyboard.end(); ++code) {
    if (keyboard.types(code, NoSymbol)) empty.push_back(static_cast<Keycode>(code));
  }
  lending.Open(
      empty, [&](Keycode code, Keysym keysym) { return keyboard.types(code, keysym); }, limit);
}

}  // namespace velotrand::typer
