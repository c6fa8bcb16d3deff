/*
 * Connects the key lending to an X display. Bindings are queued on the connection, and a sync then
 * makes the server handle them and shows whether it refused any. Opening a lending scans the
 * keyboard's whole keycode range and offers the keycodes that type nothing.
 */
#include "typer/x11_spare_keys_linux.h"

#include <thread>
#include <vector>

#include "base/format.h"
#include "x11/display.h"

namespace velotrand::typer {

void x11SpareKeyboard::Bind(Keycode code, Keysym keysym) {
  // Both levels get the same keysym, so a held Shift does not change what the keycode types.
  KeySym levels[2] = {keysym, keysym};
  XChangeKeyboardMapping(display_, code, 2, levels, 1);
}

std::expected<void, base::Error> x11SpareKeyboard::Flush() {
  // XSync waits until the server has handled the queued requests, so their errors have arrived
  // before TakeXError looks.
  XSync(display_, False);
  if (const int error = x11::TakeXError()) {
    return std::unexpected(base::Error(base::Fmt("La pantalla no aceptó las pulsaciones (error X %d).", error)));
  }
  return {};
}

void x11SpareKeyboard::Sleep(std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }

void OpenLending(KeyLending& lending, const X11KeyboardMap& keyboard, std::size_t limit) {
  std::vector<Keycode> empty;
  for (int code = keyboard.first(); code < keyboard.end(); ++code) {
    if (keyboard.Types(code, NoSymbol)) empty.push_back(static_cast<Keycode>(code));
  }
  lending.Open(
      empty, [&](Keycode code, Keysym keysym) { return keyboard.Types(code, keysym); }, limit);
}

}  // namespace velotrand::typer
