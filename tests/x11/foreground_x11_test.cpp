/*
 * Checks what Current() reports about the window in use, against a real X display. Each test
 * arranges focus, window properties or root window properties through XDesk, then compares the
 * Foreground it gets: handle, process, owner's process, title and class. The fixture gives each
 * test a main window that carries this process's id, which is how Own() is checked as well. The
 * setup has to reach the server before Current() is called, as it reads the state of that moment.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/utf.h"
#include "window/foreground.h"
#include "x11/x_desk.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace velotrand::window {
namespace {

// Own() is expected to hold when this id is the window's own process or that of its root owner.
const auto kSelf = static_cast<std::uint32_t>(getpid());

class X11Probe : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on an open
  // display and a main window.
  void SetUp() override {
    ASSERT_TRUE(desk.open()) << "these tests need an X display: run them under xvfb-run";
    main = desk.CreateWindow("Caja 1 · Ventas", kSelf);
  }

  velotrand::testing::XDesk desk;
  Window main = None;
};

TEST_F(X11Probe, ReportsTheFocusedWindow) {
  desk.Focus(main);
  const Foreground fg = Current();
  EXPECT_EQ(fg, (Foreground{main, kSelf, 0, "Caja 1 · Ventas"}));
  EXPECT_TRUE(Own(fg));
}

TEST_F(X11Probe, ReportsTheClassOfWMClass) {
  using namespace std::string_view_literals;
  // WM_CLASS holds two strings, each ended by a NUL: instance, then class. The class is wanted,
  // and the instance stands in when the class is empty, as in the last case. The sv suffix keeps
  // the inner NULs, where a plain C string would end at the first.
  struct Case {
    std::string_view bytes;
    std::string windowClass;
  } cases[] = {
      {"xfreerdp\0xfreerdp\0"sv, "xfreerdp"},
      {"remote-viewer\0Remote-viewer\0"sv, "Remote-viewer"},
      {"vncviewer\0\0"sv, "vncviewer"},
  };
  for (const auto& c : cases) {
    desk.SetText(main, "WM_CLASS", "STRING", c.bytes);
    desk.Focus(main);
    EXPECT_EQ(Current().Class, c.windowClass);
  }
}

TEST_F(X11Probe, ReportsTheTopLevelWindowOfAFocusedChild) {
  Display* d = desk.display();
  // The child gets no title or process id of its own, so Current() has to climb to its parent.
  const Window child = XCreateSimpleWindow(d, main, 10, 10, 50, 20, 0, 0, 0);
  XMapWindow(d, child);
  desk.Focus(child);
  EXPECT_EQ(Current().Handle, main);
}

TEST_F(X11Probe, ReadsTheTitle) {
  struct Case {
    const char* name;
    const char* property;
    const char* type;
    std::string bytes;
    std::string title;
  } cases[] = {
      {"UTF-8 _NET_WM_NAME", "_NET_WM_NAME", "UTF8_STRING", "Ñandú 😀", "Ñandú 😀"},
      {"Latin-1 WM_NAME", "WM_NAME", "STRING", "Caf\xe9", "Café"},
      {"UTF-8 WM_NAME", "WM_NAME", "UTF8_STRING", "Café ·", "Café ·"},
  };
  desk.Focus(main);
  for (const auto& c : cases) {
    // The window must not keep a _NET_WM_NAME from an earlier step, or the WM_NAME cases would
    // have two titles to choose from.
    desk.Delete(main, "_NET_WM_NAME");
    desk.SetText(main, c.property, c.type, c.bytes);
    EXPECT_EQ(Current().Title, c.title) << c.name;
  }
}

// The limit counts UTF-16 units, not bytes or characters: "é" is one unit and "😀" two, so 300 of
// the latter make 600 units and are cut as well.
TEST_F(X11Probe, CutsLongTitlesAt511Units) {
  std::string exact, accents, pairs;
  for (int i = 0; i < 511; ++i) exact += "é";
  for (int i = 0; i < 600; ++i) accents += "é";
  for (int i = 0; i < 300; ++i) pairs += "😀";
  struct Case {
    std::string title;
    std::size_t units;
  } cases[] = {{exact, 511}, {accents, 511}, {pairs, 511}};
  desk.Focus(main);
  for (const auto& c : cases) {
    desk.SetText(main, "_NET_WM_NAME", "UTF8_STRING", c.title);
    const std::u16string title = base::Utf8ToUtf16(Current().Title);
    EXPECT_EQ(title.size(), c.units);
    // Unit 511 is left out because in the last case it falls inside the 256th pair. The first 510
    // units are 255 whole pairs.
    EXPECT_EQ(title.substr(0, 510), base::Utf8ToUtf16(c.title).substr(0, 510));
  }
}

TEST_F(X11Probe, ADialogBelongsToItsRootOwner) {
  const Window dialog = desk.CreateWindow("Guardar como", 1);
  const Window inner = desk.CreateWindow("Confirmar", 0);
  // The chain is inner, dialog, main. The owner's process must come from its end: the direct owner
  // of `inner` has process 1, yet kSelf is expected.
  XSetTransientForHint(desk.display(), dialog, main);
  XSetTransientForHint(desk.display(), inner, dialog);
  struct Case {
    Window focus;
    Foreground fg;
  } cases[] = {
      {dialog, {dialog, 1, kSelf, "Guardar como"}},
      {inner, {inner, 0, kSelf, "Confirmar"}},
  };
  for (const auto& c : cases) {
    desk.Focus(c.focus);
    const Foreground fg = Current();
    EXPECT_EQ(fg, c.fg);
    EXPECT_TRUE(Own(fg));
  }
}

TEST_F(X11Probe, FollowsTheWindowManagersActiveWindow) {
  const Window other = desk.CreateWindow("Libro1 - Hoja de cálculo", 1);
  const Window check = desk.CreateWindow("", 0);
  // A check window that names itself, and is named by the root, is the sign of a running window
  // manager that supports _NET_ACTIVE_WINDOW.
  desk.SetItem(check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, check);
  desk.SetItem(desk.root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, check);
  desk.SetItem(desk.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, other);
  desk.Focus(main);
  const Foreground active = Current();
  // With a window manager present, None means that no window is active, although `main` still has
  // the input focus.
  desk.SetItem(desk.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, None);
  const Foreground none = Current();
  // Without these properties the input focus counts again. They sit on the root window, which
  // outlives the test, so they would mislead later tests if left.
  desk.Delete(desk.root(), "_NET_SUPPORTING_WM_CHECK");
  desk.Delete(desk.root(), "_NET_ACTIVE_WINDOW");
  const Foreground focused = Current();

  EXPECT_EQ(active, (Foreground{other, 1, 0, "Libro1 - Hoja de cálculo"}));
  EXPECT_EQ(none, Foreground{});
  EXPECT_EQ(focused.Handle, main);
}

TEST_F(X11Probe, IsEmptyWithoutFocus) {
  XSetInputFocus(desk.display(), None, RevertToNone, CurrentTime);
  // Makes the server carry out the focus change before Current() asks.
  XSync(desk.display(), False);
  EXPECT_EQ(Current(), Foreground{});
}

}  // namespace
}  // namespace velotrand::window
