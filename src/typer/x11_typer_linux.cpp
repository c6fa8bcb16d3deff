#include "typer/x11_typer_linux.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "base/x_display_linux.h"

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

void press(Display* display, KeyCode code) {
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
}

}  // namespace

x11Typer::~x11Typer() {
  const std::lock_guard lock(keyboardMutex());
  if (auto display = base::OpenDisplay()) lender_.RestoreAll(display->get());
}

std::expected<void, base::Error> x11Typer::Send(const std::vector<Key>& keys, std::chrono::milliseconds delay,
                                                const Check& check) {
  if (keys.empty()) return {};
  auto strokes = Strokes(keys);
  if (!strokes) return std::unexpected(strokes.error());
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
  useOwnKeys(lender_, *strokes);
  if (anyCharacter(*strokes) && lender_.size() == 0) {
    return std::unexpected(base::Error("El teclado de la pantalla no tiene teclas libres para escribir caracteres."));
  }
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
    press(display, lender_.CodeFor(stroke));
    if (!paced) continue;
    XSync(display, False);
    std::this_thread::sleep_for(delay);
  }
  return {};
}

}  // namespace velotrand::typer
