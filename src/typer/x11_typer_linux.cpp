#include "typer/x11_typer_linux.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "base/x_display_linux.h"
#include "typer/x11_layout_linux.h"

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

// Strokes for keys that this keyboard lacks are typed like characters.
void useOwnKeys(const keyLender& lender, std::vector<Stroke>& strokes) {
  for (Stroke& stroke : strokes) {
    if (!stroke.character && lender.CodeFor(stroke) == 0) stroke.character = true;
  }
}

bool anyCharacter(const std::vector<Stroke>& strokes) {
  return std::ranges::any_of(strokes, [](const Stroke& s) { return s.character; });
}

std::expected<void, base::Error> synced(Display* display) {
  XSync(display, False);
  if (const int error = base::TakeXError()) {
    return std::unexpected(base::Error(base::Fmt("La pantalla no aceptó las pulsaciones (error X %d).", error)));
  }
  return {};
}

// Presses `code` with the modifier keys of `stroke` held around it, and lets them go in
// the opposite order.
void press(Display* display, KeyCode code, const Stroke& stroke) {
  const KeyCode modifiers[] = {stroke.altGr ? XKeysymToKeycode(display, XK_ISO_Level3_Shift) : KeyCode{0},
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

// Caps Lock released while the keyboard's own keys are typed, and locked again after, so
// that it changes no letter.
class capsLockReleased {
 public:
  capsLockReleased(Display* display, bool release) : display_(display) {
    XkbStateRec state{};
    if (!release || XkbGetState(display, XkbUseCoreKbd, &state) != Success) return;
    locked_ = (state.locked_mods & LockMask) != 0;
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
  if (auto display = base::OpenDisplay()) lender_.RestoreAll(display->get());
}

std::expected<void, base::Error> x11Typer::Send(const std::vector<Key>& keys, std::chrono::milliseconds delay,
                                                const Check& check) {
  if (keys.empty()) return {};
  if (auto planned = Strokes(keys); !planned) return std::unexpected(planned.error());
  const std::lock_guard lock(keyboardMutex());
  const auto display = base::OpenDisplay();
  if (!display) {
    return std::unexpected(
        base::Error(base::Fmt("No hay una sesión gráfica en la que escribir: %v.", display.error())));
  }
  Display* d = display->get();
  if (!hasXTest(d)) {
    return std::unexpected(base::Error("La pantalla no admite la escritura simulada de teclas (extensión XTEST)."));
  }
  base::TakeXError();
  lender_.Open(d);
  const bool ownKeys = AnyViaLayout(keys);
  auto strokes =
      Strokes(ownKeys ? LayoutKeys(keys, *X11Layout(d, [this](KeyCode code) { return lender_.Lent(code); })) : keys);
  if (!strokes) return std::unexpected(strokes.error());
  useOwnKeys(lender_, *strokes);
  if (anyCharacter(*strokes) && lender_.size() == 0) {
    return std::unexpected(base::Error("El teclado de la pantalla no tiene teclas libres para escribir caracteres."));
  }
  const capsLockReleased caps(d, ownKeys);
  return type(d, *strokes, delay, check);
}

std::expected<void, base::Error> x11Typer::type(Display* display, std::span<const Stroke> strokes,
                                                std::chrono::milliseconds delay, const Check& check) {
  for (const auto segment : Segments(strokes, std::max<std::size_t>(lender_.size(), 1))) {
    if (auto lent = lender_.Lend(segment); !lent) return lent;
    auto typed = typeSegment(display, segment, delay, check);
    auto reached = synced(display);
    if (options_.synced) options_.synced();
    if (!typed) return typed;
    if (!reached) return reached;
  }
  return {};
}

std::expected<void, base::Error> x11Typer::typeSegment(Display* display, std::span<const Stroke> segment,
                                                       std::chrono::milliseconds delay, const Check& check) {
  const bool paced = delay > std::chrono::milliseconds::zero();
  for (const Stroke& stroke : segment) {
    if (paced && check) {
      if (auto allowed = check(); !allowed) return allowed;
    }
    press(display, lender_.CodeFor(stroke), stroke);
    if (!paced) continue;
    XSync(display, False);
    std::this_thread::sleep_for(delay);
  }
  return {};
}

}  // namespace velotrand::typer
