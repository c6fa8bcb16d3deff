/*
 * Checks how a Wayland session is recognised and which explanation a scan gets when no window is
 * active. The two values of the session's environment are passed in as arguments, so the result
 * does not depend on the desktop running the tests.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "agent/delivery.h"
#include "window/wayland.h"

namespace velotrand {
namespace {

constexpr std::string_view kNoWindow = "No había ninguna ventana activa (escritorio bloqueado o cambiando de ventana).";
constexpr std::string_view kNoX11Window =
    "No había ninguna ventana X11 activa: en una sesión Wayland, Velotrand solo escribe en ventanas X11 (XWayland). "
    "Inicie sesión con X11 («GNOME en Xorg») o use un programa que corra en XWayland.";

// Either mark is enough: a Wayland display that is not empty, even beside a session type of x11,
// or a session type of exactly "wayland".
TEST(Wayland, IsToldByEitherOfTheSessionsMarks) {
  struct Case {
    const char* waylandDisplay;
    const char* sessionType;
    bool wayland;
  } cases[] = {
      {"", "", false},         {"", "x11", false},         {"", "tty", false},
      {"wayland-0", "", true}, {"wayland-0", "x11", true}, {"", "wayland", true},
      {"", "Wayland", false},  // the variable's values are lower case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window::IsWayland(c.waylandDisplay, c.sessionType), c.wayland)
        << "WAYLAND_DISPLAY=" << c.waylandDisplay << " XDG_SESSION_TYPE=" << c.sessionType;
  }
}

TEST(Wayland, AScanWithoutAWindowSaysWhatTheSessionNeeds) {
  const window::Foreground window{0x100, 4242, 0, "Hoja1 - LibreOffice Calc"};
  struct Case {
    const char* name;
    window::Foreground fg;
    bool wayland;
    // nullopt when there is a window, so nothing needs explaining; otherwise the text to report.
    std::optional<std::string_view> detail;
  } cases[] = {
      {"X11, a window", window, false, std::nullopt},
      {"X11, no window", {}, false, kNoWindow},
      {"Wayland, an XWayland window", window, true, std::nullopt},
      {"Wayland, no X11 window", {}, true, kNoX11Window},
  };
  // The window decides whether there is a detail, and the session type only chooses its wording:
  // an XWayland window is treated like one under X11.
  for (const auto& c : cases) EXPECT_EQ(agent::NoWindowDetail(c.fg, c.wayland), c.detail) << c.name;
}

}  // namespace
}  // namespace velotrand
