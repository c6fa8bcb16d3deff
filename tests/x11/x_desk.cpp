/*
 * Gives tests their own Xlib connection, with windows that report key presses and properties that
 * can be set or deleted. Focus and property changes end in XSync, so the server has processed them
 * before another connection looks. Typed drains the event queue and adds to the text and presses
 * kept since the desk was made.
 */
#include "x11/x_desk.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "base/utf.h"

namespace velotrand::testing {

namespace {

// Keysyms from 0x20 to 0xFF equal their Latin-1 code points, and 0x01000000 plus a code point
// stands for other Unicode characters: 0x0101F600 gives U+1F600. Any other keysym becomes a
// visible marker, so a comparison fails instead of losing the key.
std::string textOf(KeySym keysym) {
  if (keysym == XK_Return) return "\n";
  if (keysym == XK_Tab) return "\t";
  std::string out;
  if (keysym >= 0x20 && keysym <= 0xFF) {
    base::AppendUtf8(out, static_cast<char32_t>(keysym));
  } else if (keysym >= 0x01000000 && keysym <= 0x0110FFFF) {
    base::AppendUtf8(out, static_cast<char32_t>(keysym - 0x01000000));
  } else {
    out = "<keysym " + std::to_string(keysym) + ">";
  }
  return out;
}

// A bare X server resets when its last client leaves and refuses connections meanwhile,
// as it may still do just after the previous test program.
x11::DisplayPtr openDisplay() {
  // Waits about a second in all, 20 tries 50 ms apart, then gives null, which open() reports as
  // false.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (auto opened = x11::OpenDisplay()) return std::move(*opened);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

}  // namespace

XDesk::XDesk() : display_(openDisplay()) {
  // Held for the whole run, so that the server keeps its state between tests.
  static const x11::DisplayPtr keeper = openDisplay();
}

Window XDesk::CreateWindow(std::string_view title, std::uint32_t pid) {
  Display* d = display();
  const Window window = XCreateSimpleWindow(d, root(), 0, 0, 320, 120, 0, 0, WhitePixel(d, DefaultScreen(d)));
  // Selected before mapping; otherwise MapNotify would not be reported and the loop below would
  // never end.
  XSelectInput(d, window, KeyPressMask | StructureNotifyMask);
  SetText(window, "_NET_WM_NAME", "UTF8_STRING", title);
  if (pid != 0) SetItem(window, "_NET_WM_PID", XA_CARDINAL, pid);
  XMapWindow(d, window);
  XEvent event;
  do {
    // Takes only this window's structure events, leaving key presses queued for Typed. Waiting
    // matters because the server refuses focus to a window that is not viewable.
    XWindowEvent(d, window, StructureNotifyMask, &event);
  } while (event.type != MapNotify);
  return window;
}

void XDesk::Focus(Window window) {
  XSetInputFocus(display(), window, RevertToPointerRoot, CurrentTime);
  XSync(display(), False);
}

void XDesk::SetText(Window window, const char* property, const char* type, std::string_view bytes) {
  XChangeProperty(display(), window, atom(property), atom(type), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  XSync(display(), False);
}

void XDesk::SetItem(Window window, const char* property, Atom type, unsigned long item) {
  // For format 32 Xlib reads an array of C longs, even where a long has 64 bits, hence the
  // unsigned long item.
  XChangeProperty(display(), window, atom(property), type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&item), 1);
  XSync(display(), False);
}

void XDesk::Delete(Window window, const char* property) {
  XDeleteProperty(display(), window, atom(property));
  XSync(display(), False);
}

const std::string& XDesk::Typed() {
  Display* d = display();
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    // Xlib caches the mapping; without this refresh, later presses would be translated with the
    // old one.
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    if (event.type != KeyPress) continue;
    // Index 0 takes the key's unshifted keysym whatever modifiers are held; those appear only in
    // the recorded state.
    typed_ += textOf(XLookupKeysym(&event.xkey, 0));
    presses_.push_back({event.xkey.keycode, event.xkey.state});
  }
  return typed_;
}

Atom XDesk::atom(const char* name) const { return XInternAtom(display(), name, False); }

}  // namespace velotrand::testing
