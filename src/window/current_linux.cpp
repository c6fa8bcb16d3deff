/*
 * Takes the focused X11 window and fills the snapshot from it, opening the display anew for each
 * call. Without a display or a focused window the snapshot stays empty.
 */
#include <unistd.h>

#include "base/utf.h"
#include "window/foreground.h"
#include "window/x_windows_linux.h"
#include "x11/display.h"

namespace velotrand::window {

namespace {

constexpr std::size_t kMaxTitleUnits = 511;

std::string cutTitle(const std::string& title) {
  const std::u16string units = base::Utf8ToUtf16(title);
  // Counted in UTF-16 units, not bytes, so accented letters do not shorten the limit.
  if (units.size() <= kMaxTitleUnits) return title;
  return base::Utf16ToUtf8(std::u16string_view(units).substr(0, kMaxTitleUnits));
}

}  // namespace

Foreground Current() {
  const auto display = x11::OpenDisplay();
  if (!display) return {};
  Display* d = display->get();
  const Window window = FocusedWindow(d);
  if (window == None) return {};
  Foreground fg;
  fg.Handle = window;
  fg.PID = ProcessOf(d, window);
  const Window owner = RootOwner(d, window);
  // `OwnerPID` stays 0 when the window is its own root owner.
  if (owner != window) fg.OwnerPID = ProcessOf(d, owner);
  fg.Title = cutTitle(TitleOf(d, window));
  fg.Class = ClassOf(d, window);
  return fg;
}

std::uint32_t CurrentProcessID() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace velotrand::window
