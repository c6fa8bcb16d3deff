/*
 * Finds the focused window and answers questions about its owner, process, title and class. Focus
 * comes from the window manager when a live one is detected, otherwise from the X server's input
 * focus. Windows are plain ids that may vanish between two calls, so failed queries end in None, 0
 * or an empty string.
 */
#include "window/x_windows_linux.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "window/x_properties_linux.h"

namespace velotrand::window {

namespace {

// Longest WM_TRANSIENT_FOR chain followed, against owner loops.
constexpr int kMaxOwners = 32;

// True when a window manager that keeps the EWMH properties runs: the root's
// _NET_SUPPORTING_WM_CHECK names a window that names itself.
bool ewmhManager(Display* display, Window root) {
  const Atom check = ExistingAtom(display, "_NET_SUPPORTING_WM_CHECK");
  const Window child = Property32First(display, root, check, XA_WINDOW);
  // The second read rejects a root property left behind by a manager that has ended, whose window
  // no longer answers.
  return child != None && Property32First(display, child, check, XA_WINDOW) == child;
}

// Climbs parent by parent until the next one is the root. Without this, focus on an inner widget
// would be reported instead of its window.
Window topLevel(Display* display, Window window) {
  for (;;) {
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
    if (children) XFree(children);
    if (parent == root || parent == None) return window;
    window = parent;
  }
}

// The child returned is directly under the root, so it needs no climbing; it is None over the bare
// background.
Window underPointer(Display* display, Window root) {
  Window rootReturn = None, child = None;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask)) return None;
  return child;
}

Window inputFocus(Display* display, Window root) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None) return None;
  // PointerRoot is a special value, not a window, so it must not reach topLevel.
  if (focus == PointerRoot || focus == root) return underPointer(display, root);
  return topLevel(display, focus);
}

}  // namespace

Window FocusedWindow(Display* display) {
  const Window root = DefaultRootWindow(display);
  if (ewmhManager(display, root)) {
    // None from the manager is final: the input focus is not tried as well.
    return Property32First(display, root, ExistingAtom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
  }
  return inputFocus(display, root);
}

Window RootOwner(Display* display, Window window) {
  const Window root = DefaultRootWindow(display);
  for (int i = 0; i < kMaxOwners; ++i) {
    Window owner = None;
    // An owner that is the root or the window itself ends the chain, so the last real window is
    // kept.
    if (!XGetTransientForHint(display, window, &owner) || owner == None || owner == root || owner == window) break;
    window = owner;
  }
  return window;
}

std::uint32_t ProcessOf(Display* display, Window window) {
  return static_cast<std::uint32_t>(
      Property32First(display, window, ExistingAtom(display, "_NET_WM_PID"), XA_CARDINAL));
}

std::string TitleOf(Display* display, Window window) {
  if (auto title = TextProperty(display, window, ExistingAtom(display, "_NET_WM_NAME"))) return *title;
  return TextProperty(display, window, XA_WM_NAME).value_or("");
}

std::string ClassOf(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return "";
  // Copied into a string before Xlib's buffers are freed below.
  std::string name = hint.res_class && *hint.res_class ? hint.res_class : (hint.res_name ? hint.res_name : "");
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return name;
}

}  // namespace velotrand::window
