/*
 * Types keys on an X display with XTest events, one Send at a time in the whole process. Send
 * validates the keys, opens a connection for the call, plans the strokes against the current
 * keyboard mapping, releases Caps Lock and presses them. Characters the mapping lacks take their
 * keycodes from the lending, which outlives the call and its connection, so the destructor opens a
 * connection of its own to restore them. Planning has to come before typing, because it tells the
 * lending which characters will be taken and in what order.
 */
#include "typer/x11_typer_linux.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "typer/x11_layout_linux.h"
#include "typer/x11_spare_keys_linux.h"
#include "x11/display.h"

namespace velotrand::typer {

namespace {

// Every typer of the process shares the display's spare keycodes.
std::mutex& keyboardMutex() {
  static std::mutex mutex;
  return mutex;
}

bool hasXTest(Display* display) {
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(display, &event, &error, &major, &minor);
}

// Works on a copy, so the caller's keys keep their own ViaLayout.
std::vector<Key> viaLayout(const std::vector<Key>& keys) {
  std::vector<Key> all = keys;
  for (Key& key : all) key.ViaLayout = true;
  return all;
}

// The display's own key for a stroke that is not a character; 0 when it has none.
KeyCode ownCode(Display* display, const Stroke& stroke) {
  return stroke.code != 0 ? stroke.code : XKeysymToKeycode(display, stroke.keysym);
}

// The keysyms of the strokes that go through lent keycodes, in order.
std::vector<Keysym> lentCharacters(std::span<const Stroke> strokes) {
  std::vector<Keysym> keysyms;
  for (const Stroke& stroke : strokes) {
    if (stroke.character) keysyms.push_back(static_cast<Keysym>(stroke.keysym));
  }
  return keysyms;
}

// Presses `code` with the modifier keys of `stroke` held around it, and lets them go in
// the opposite order.
void press(Display* display, KeyCode code, const Stroke& stroke) {
  // 0 stands for a modifier that is not wanted or that this keyboard has no key for, and both
  // loops skip it. With AltGr and Shift the events are AltGr down, Shift down, key down, key up,
  // Shift up, AltGr up.
  const KeyCode modifiers[] = {stroke.control ? XKeysymToKeycode(display, XK_Control_L) : KeyCode{0},
                               stroke.altGr ? XKeysymToKeycode(display, XK_ISO_Level3_Shift) : KeyCode{0},
                               stroke.shift ? XKeysymToKeycode(display, XK_Shift_L) : KeyCode{0}};
  for (const KeyCode modifier : modifiers) {
    if (modifier != 0) XTestFakeKeyEvent(display, modifier, True, CurrentTime);
  }
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  for (auto modifier = std::rbegin(modifiers); modifier != std::rend(modifiers); ++modifier) {
    if (*modifier != 0) XTestFakeKeyEvent(display, *modifier, False, CurrentTime);
  }
}

// Caps Lock released while typing, and locked again after, so that it changes no letter.
class capsLockReleased {
 public:
  explicit capsLockReleased(Display* display) : display_(display) {
    XkbStateRec state{};
    // When the state cannot be read, locked_ stays false and the destructor leaves Caps Lock
    // alone.
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return;
    locked_ = (state.locked_mods & LockMask) != 0;
    // The mask limits the change to Caps Lock, so other locked modifiers such as Num Lock stay as
    // they are.
    if (locked_) XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
  }
  ~capsLockReleased() {
    if (locked_) XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
  }
  capsLockReleased(const capsLockReleased&) = delete;
  capsLockReleased& operator=(const capsLockReleased&) = delete;

 private:
  Display* display_;
  bool locked_ = false;
};

}  // namespace

x11Typer::~x11Typer() {
  const std::lock_guard lock(keyboardMutex());
  // With no display to reach there is nothing to restore through, and the destructor ends without
  // an error.
  if (auto display = x11::OpenDisplay()) {
    x11SpareKeyboard keyboard(display->get());
    // Reopening compares the lent keycodes with the mapping as it is now, which may have changed
    // since the last Send.
    OpenLending(lending_, X11KeyboardMap(display->get()), options_.spareLimit);
    lending_.RestoreAll(keyboard);
  }
}

std::expected<void, base::Error> x11Typer::Send(const std::vector<Key>& keys, std::chrono::milliseconds delay,
                                                const Check& check) {
  if (keys.empty()) return {};
  // A trial conversion whose strokes are thrown away: a key that cannot be typed fails here,
  // before the lock and the display are touched. The strokes to press come from plan, since they
  // depend on the keyboard.
  if (auto planned = Strokes(keys); !planned) return std::unexpected(planned.error());
  // Held until the call returns, pauses included, so that texts of two typers do not mix and their
  // use of the spare keycodes does not overlap.
  const std::lock_guard lock(keyboardMutex());
  const auto display = x11::OpenDisplay();
  if (!display) {
    return std::unexpected(
        base::Error(base::Fmt("No hay una sesión gráfica en la que escribir: %v.", display.error())));
  }
  Display* d = display->get();
  if (!hasXTest(d)) {
    return std::unexpected(base::Error("La pantalla no admite la escritura simulada de teclas (extensión XTEST)."));
  }
  // Discards an error left from before, which the first flush would otherwise report as one of
  // this call's.
  x11::TakeXError();
  auto strokes = plan(d, keys);
  if (!strokes) return std::unexpected(strokes.error());
  // Declared after the display, so it is destroyed first, while the connection is still open. Caps
  // Lock is locked again on the error path too.
  const capsLockReleased caps(d);
  return type(d, *strokes, delay, check);
}

// The strokes for `keys` on the keyboard as it is now, and the lending opened for their
// characters that it lacks.
std::expected<std::vector<Stroke>, base::Error> x11Typer::plan(Display* display, const std::vector<Key>& keys) {
  const X11KeyboardMap keyboard(display);
  OpenLending(lending_, keyboard, options_.spareLimit);
  // The callback lets the layout tell keycodes that are only lent from the keyboard's own keys.
  const CachedLayout layout(X11Layout(display, keyboard, [this](KeyCode code) { return lending_.Lent(code); }));
  auto strokes = Strokes(LayoutKeys(viaLayout(keys), layout));
  if (!strokes) return strokes;
  for (Stroke& stroke : *strokes) {
    // A key the mapping does not have, for example Tab on a keyboard without it, goes through a
    // lent keycode like a character.
    if (!stroke.character && ownCode(display, stroke) == 0) stroke.character = true;
  }
  const std::vector<Keysym> characters = lentCharacters(*strokes);
  // A text made only of the keyboard's own keys needs no spare keycode and passes even when there
  // is none.
  if (!characters.empty() && lending_.size() == 0) {
    return std::unexpected(base::Error("El teclado de la pantalla no tiene teclas libres para escribir caracteres."));
  }
  // The order matters: type() takes these by index, the first character stroke as 0, the next as
  // 1.
  lending_.Begin(characters);
  return strokes;
}

std::expected<void, base::Error> x11Typer::type(Display* display, std::span<const Stroke> strokes,
                                                std::chrono::milliseconds delay, const Check& check) {
  x11SpareKeyboard keyboard(display);
  const bool paced = delay > std::chrono::milliseconds::zero();
  // Counts only the strokes that take a lent keycode. For a lent character, an own key and another
  // lent character, Take gets 0 and then 1.
  std::size_t character = 0;
  const auto pressAll = [&]() -> std::expected<void, base::Error> {
    for (const Stroke& stroke : strokes) {
      // A refusal comes before the stroke is pressed; the strokes before it stay typed. Without a
      // positive delay, or with an empty check, nothing is asked.
      if (paced && check) {
        if (auto allowed = check(); !allowed) return allowed;
      }
      KeyCode code = 0;
      if (stroke.character) {
        auto lent = lending_.Take(character++, keyboard);
        if (!lent) return std::unexpected(lent.error());
        code = *lent;
      } else {
        code = ownCode(display, stroke);
      }
      press(display, code, stroke);
      // Without a delay this loop does no flushing of its own; the flush after it covers the
      // strokes.
      if (!paced) continue;
      // Flushed before the pause, or the events could wait in the queue during it and reach the
      // program in a bunch.
      if (auto flushed = lending_.Flush(keyboard); !flushed) return flushed;
      std::this_thread::sleep_for(delay);
    }
    return {};
  };
  auto typed = pressAll();
  // Runs after a failure as well, so that strokes already queued still go out. When both fail, the
  // typing error is the one returned, since it came first.
  auto flushed = lending_.Flush(keyboard);
  if (!typed) return typed;
  return flushed;
}

}  // namespace velotrand::typer
