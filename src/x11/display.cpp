/*
 * Opens X displays and keeps Xlib's errors from ending the process. The handlers are installed
 * once, before the first connection; protocol errors are then stored per thread until TakeXError
 * collects them.
 */
#include "x11/display.h"

#include <mutex>
#include <utility>

#include "base/env.h"
#include "base/format.h"

namespace velotrand::x11 {

namespace {

thread_local int lastXError = 0;

int keepError(Display*, XErrorEvent* event) {
  // Keeps the first error, since later ones are often its consequences.
  if (lastXError == 0) lastXError = event->error_code;
  return 0;
}

int quietIOError(Display*) { return 0; }

// Returning from here replaces Xlib's default exit handler, which ends the process.
void stayAlive(Display*, void*) {}

void prepareXlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Must run before any other Xlib call.
    XInitThreads();
    XSetErrorHandler(keepError);
    XSetIOErrorHandler(quietIOError);
  });
}

}  // namespace

std::expected<DisplayPtr, base::Error> OpenDisplay() {
  const std::string name = base::GetEnv("DISPLAY");
  if (name.empty()) return std::unexpected(base::Error("no se encontró la pantalla (DISPLAY)"));
  prepareXlib();
  DisplayPtr display(XOpenDisplay(name.c_str()));
  if (!display) return std::unexpected(base::Error(base::Fmt("no se pudo abrir la pantalla «%s»", name)));
  // Set per display, so it can only follow a successful open.
  XSetIOErrorExitHandler(display.get(), stayAlive, nullptr);
  return display;
}

int TakeXError() { return std::exchange(lastXError, 0); }

}  // namespace velotrand::x11
