// Keys mode on X11: the keyboard's own keycodes and shift levels, read back as a remote
// client forwarding keycodes would, and spare keycodes only for what the keymap lacks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <span>
#include <string>

#include "base/utf.h"
#include "typer/x11_layout_linux.h"
#include "typer/x11_typer_linux.h"
#include "x11/keyboard_layout.h"
#include "x11/x_desk.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace velotrand::typer {
namespace {

using namespace std::chrono_literals;

// The keyboard mapping at one moment, and the text that key presses mean under it.
class keymapSnapshot {
 public:
  // Copies the mapping of all keycodes, as one row of perCode_ keysyms per keycode starting at
  // first_. With keycodes 8 to 255 that makes 248 rows. It is a copy, so later changes to the
  // display's mapping do not reach it.
  explicit keymapSnapshot(Display* display) {
    int last = 0;
    XDisplayKeycodes(display, &first_, &last);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first_), last - first_ + 1, &perCode_);
    syms_.assign(map, map + (last - first_ + 1) * perCode_);
    XFree(map);
  }

  // Reads presses as a program would that never hears of mapping changes. A keycode lent for a
  // moment therefore comes out with its old meaning. Caps Lock in the state is not looked at.
  std::string Text(const std::vector<testing::XDesk::Press>& presses) const {
    std::string text;
    for (const auto& press : presses) {
      // Start of the key's row. The keycode must lie in the range the snapshot was taken from, as
      // nothing checks it here.
      const KeySym* own = &syms_[(press.keycode - first_) * perCode_];
      KeySym keysym = own[0];
      if (press.state & Mod5Mask) {  // AltGr: the first group's third and fourth levels
        // Columns 0 and 1 are the first group's plain and Shift levels, 2 and 3 belong to the
        // second group, and 4 and 5 are the AltGr levels. Rows shorter than six columns have no
        // AltGr character.
        keysym = perCode_ > 5 ? own[(press.state & ShiftMask) ? 5 : 4] : NoSymbol;
      } else if (press.state & ShiftMask) {
        KeySym lower = NoSymbol, upper = NoSymbol;
        XConvertCase(own[0], &lower, &upper);
        // A letter key may list only its small letter. Shift then means the capital, which
        // XConvertCase supplies.
        keysym = perCode_ > 1 && own[1] != NoSymbol ? own[1] : upper;
      }
      if (keysym == XK_Return) {
        text += "\n";
      } else if (const char32_t rune = KeysymCharacter(keysym)) {
        text += base::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(rune)));
      } else {
        // Visible, so that a press without a character spoils the comparison instead of passing
        // unnoticed.
        text += "?";
      }
    }
    return text;
  }

  // Compares the range, the row width and all the keysyms, so a single keycode left with another
  // meaning makes two snapshots differ.
  bool operator==(const keymapSnapshot&) const = default;

 private:
  int first_ = 0;
  int perCode_ = 0;
  std::vector<KeySym> syms_;
};

bool capsLocked(Display* display) {
  // Asks the server for the locked modifiers, not for those merely held down.
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  return (state.locked_mods & LockMask) != 0;
}

void setCapsLock(Display* display, bool on) {
  // The first mask limits the change to Caps Lock, so other locks such as Num Lock stay as they
  // are. The sync has the change in force before anything is typed.
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
  XSync(display, False);
}

// The presses of keys other than Shift and AltGr.
std::vector<testing::XDesk::Press> keysOnly(Display* display, std::span<const testing::XDesk::Press> presses) {
  std::vector<testing::XDesk::Press> keys;
  for (const auto& p : presses) {
    // Looks at the key's plain level whatever modifiers were held, so Shift is recognised in
    // combination too. Text() has no case for modifier keys, so they have to be taken out first.
    const KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(p.keycode), 0, 0);
    if (keysym != XK_Shift_L && keysym != XK_ISO_Level3_Shift) keys.push_back(p);
  }
  return keys;
}

class X11KeysMode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desk.open()) << "these tests need an X display: run them under xvfb-run";
    target = desk.CreateWindow("Escritorio remoto", static_cast<std::uint32_t>(getpid()));
    desk.Focus(target);
    desk.Typed();
  }
  // Caps Lock belongs to the display, not to the test, and would otherwise carry over to the next
  // one.
  void TearDown() override { setCapsLock(desk.display(), false); }

  testing::XDesk desk;
  Window target = None;
};

TEST_F(X11KeysMode, AReaderOfKeycodesGetsTheTextAndNothingIsLent) {
  for (bool caps : {false, true}) {
    SCOPED_TRACE(caps ? "Caps Lock on" : "Caps Lock off");
    setCapsLock(desk.display(), caps);
    // Taken before typing, because the text must be right under the mapping as it was then.
    // Comparing it again afterwards shows whether a keycode was left changed.
    const keymapSnapshot before(desk.display());
    const std::size_t from = desk.Presses().size();
    x11Typer typer;
    ASSERT_TRUE(typer.Send(Plan("Ab-1 q;Z/9", "enter", {.layoutKeys = true}), 0ms, nullptr));
    desk.Typed();
    // The list of presses keeps growing, so only those after `from` belong to this round of the
    // loop.
    const auto keys = keysOnly(desk.display(), std::span(desk.Presses()).subspan(from));
    EXPECT_EQ(before.Text(keys), "Ab-1 q;Z/9\n");
    EXPECT_EQ(keymapSnapshot(desk.display()), before) << "no keycode was lent";
    EXPECT_EQ(capsLocked(desk.display()), caps) << "Caps Lock is as it was found";
  }
}

// «@», «#» and «€» are AltGr keys of a Spanish keyboard; «ñ» has a key of its own.
TEST_F(X11KeysMode, AltGrCharactersGoAsTheKeysOfTheLayout) {
  const testing::KeyboardLayout spanish("es");
  if (!spanish.loaded()) GTEST_SKIP() << "setxkbmap could not load the Spanish layout here";
  const keymapSnapshot before(desk.display());
  const std::size_t from = desk.Presses().size();
  x11Typer typer;
  ASSERT_TRUE(typer.Send(Plan("a@ñ€#B", "enter", {.layoutKeys = true}), 0ms, nullptr));
  desk.Typed();
  EXPECT_EQ(before.Text(keysOnly(desk.display(), std::span(desk.Presses()).subspan(from))), "a@ñ€#B\n");
  EXPECT_EQ(keymapSnapshot(desk.display()), before) << "no keycode was lent";
  const auto layout = X11Layout(desk.display(), X11KeyboardMap(desk.display()), [](KeyCode) { return false; });
  // On the Spanish layout @ is AltGr with the 2 key, so the chord holds that key's code and no
  // Shift.
  EXPECT_EQ(layout->Find(u'@'), (Chord{0, XKeysymToKeycode(desk.display(), XK_2), kAltGr}));
}

TEST_F(X11KeysMode, OnlyWhatTheKeymapLacksGoesThroughASpareKeycode) {
  x11Typer typer;
  const std::size_t from = desk.Presses().size();
  const std::size_t typedFrom = desk.Typed().size();
  ASSERT_TRUE(typer.Send(Plan("a€b😀", "tab", {.layoutKeys = true}), 0ms, nullptr));
  EXPECT_EQ(desk.Typed().substr(typedFrom), "a€b😀\t");
  const auto& presses = desk.Presses();
  // One press each for a, €, b, 😀 and Tab. None of them may need a modifier key, since its press
  // would be counted here as well. The presses at from + 1 and from + 3 are the two that the US
  // keymap lacks.
  ASSERT_EQ(presses.size() - from, 5u);
  const keymapSnapshot now(desk.display());
  EXPECT_EQ(XKeysymToKeycode(desk.display(), XK_a), presses[from].keycode) << "the keyboard's own A key";
  EXPECT_EQ(XKeysymToKeycode(desk.display(), XK_b), presses[from + 2].keycode);
}

// Works on the US layout: a has no AltGr level there and € has no key, so both lookups must give
// nothing rather than a near match.
TEST(X11Layout, FindsKeycodesAndLevelsAndSkipsWhatItIsTold) {
  testing::XDesk desk;
  ASSERT_TRUE(desk.open());
  const KeyCode a = XKeysymToKeycode(desk.display(), XK_a);
  const auto layout = X11Layout(desk.display(), X11KeyboardMap(desk.display()), [](KeyCode) { return false; });
  EXPECT_EQ(layout->Find(u'a'), (Chord{0, a, 0}));
  EXPECT_EQ(layout->Find(u'A'), (Chord{0, a, kShift}));
  EXPECT_EQ(layout->Translate({0, a, kShift}), u"A");
  EXPECT_EQ(layout->Translate({0, a, kAltGr}), std::nullopt);
  EXPECT_EQ(layout->Find(u'€'), std::nullopt);
  // The predicate names keycodes the layout must not use. With the A key excluded, its letter must
  // not be found at all.
  const auto skipping =
      X11Layout(desk.display(), X11KeyboardMap(desk.display()), [&](KeyCode code) { return code == a; });
  EXPECT_EQ(skipping->Find(u'a'), std::nullopt);
}

}  // namespace
}  // namespace velotrand::typer
