/*
 * Sends text through the X11 typer to a focused window and compares what that window reads with
 * what was sent. The fixture's reader handles each press 50 ms late and translates it through the
 * mapping of that moment, so a keycode rebound too early shows up as a wrong character. The tests
 * vary the number of spare keycodes, the pacing and the check between characters, and also cover
 * the mapping left behind and a display that cannot be reached.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/env.h"
#include "typer/x11_typer_linux.h"
#include "window/foreground.h"
#include "x11/late_reader.h"
#include "x11/x_desk.h"

namespace velotrand::typer {
namespace {

using namespace std::chrono_literals;

// Flat copy of the display's whole table, perCode keysyms for each keycode, so two copies are
// equal only if every binding is. The keycode range includes both ends, hence the + 1: codes 8 to
// 255 make 248 rows.
std::vector<KeySym> keyboardMapping(Display* display) {
  int minCode = 0, maxCode = 0, perCode = 0;
  XDisplayKeycodes(display, &minCode, &maxCode);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
  // The array belongs to Xlib and has to go back through XFree, so the caller gets its own copy.
  std::vector<KeySym> copy(map, map + (maxCode - minCode + 1) * perCode);
  XFree(map);
  return copy;
}

class X11Typer : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test types without a window.
  void SetUp() override { ASSERT_TRUE(reader.open()) << "these tests need an X display: run them under xvfb-run"; }

  // A typer whose lent keycodes stay bound half a second after their last press, ten
  // times longer than the window takes to handle them: room for a busy machine.
  static x11Typer typer(std::size_t spareLimit = 0) { return x11Typer({.spareLimit = spareLimit, .quiet = 500ms}); }

  // What `send` typed into the window.
  template <class Send>
  std::string typedBy(Send send) {
    // Text() returns everything since the reader was made and waits for pending presses, so this
    // length is a settled starting point. It counts bytes and falls at the end of whole
    // characters, so the cut below never splits one.
    const std::size_t before = reader.Text().size();
    send();
    return reader.Text().substr(before);
  }

  testing::LateReader reader{"Caja 1 · Ventas", 4242, 50ms};
};

TEST_F(X11Typer, TypesUnicodeIntoTheFocusedWindow) {
  struct Case {
    const char* name;
    std::string value;
    std::string suffix;
    std::chrono::milliseconds delay;
    std::size_t spareLimit;
    std::string typed;
  } cases[] = {
      {"all at once", "ABéÑ😀", "enter", 0ms, 0, "ABéÑ😀\n"},
      {"one key at a time", "ABéÑ😀", "tab", 1ms, 0, "ABéÑ😀\t"},
      {"more characters than spare keys", "ABéÑ😀 ñandú AB", "enter", 0ms, 2, "ABéÑ😀 ñandú AB\n"},
      {"a single spare key", "aAbB", "none", 0ms, 1, "aAbB"},
      {"only the suffix", "", "enter", 0ms, 0, "\n"},
  };
  for (const auto& c : cases) {
    auto sender = typer(c.spareLimit);
    std::expected<void, base::Error> sent;
    // The lambda keeps Send's result in `sent` because typedBy returns the text. The result is
    // asserted first, so a failed send reports its own error before any text mismatch.
    const std::string typed = typedBy([&] { sent = sender.Send(Plan(c.value, c.suffix), c.delay, nullptr); });
    ASSERT_TRUE(sent) << c.name << ": " << sent.error().Message();
    EXPECT_EQ(typed, c.typed) << c.name;
  }
}

// One typer makes all four sends back to back, so keycodes lent for one value can still be bound
// when the next begins. Eight different non-ASCII characters pass through at most two spare
// keycodes.
TEST_F(X11Typer, ConsecutiveValuesOnFewSpareKeysArriveExactly) {
  auto sender = typer(2);
  const std::string typed = typedBy([&] {
    for (const char* value : {"ABéÑ😀", "ñandú", "ABéÑ😀", "çà€"}) {
      // A failed assertion here leaves only the lambda; the comparison below still runs and shows
      // how far the typing got.
      ASSERT_TRUE(sender.Send(Plan(value, "enter"), 0ms, nullptr));
    }
  });
  EXPECT_EQ(typed, "ABéÑ😀\nñandú\nABéÑ😀\nçà€\n");
}

TEST_F(X11Typer, GivesTheKeyboardBackWhenDone) {
  testing::XDesk desk;
  const std::vector<KeySym> before = keyboardMapping(desk.display());
  for (std::size_t spareLimit : {0, 2}) {
    // Declared inside the loop so that each typer is destroyed before the mapping is read again.
    auto sender = typer(spareLimit);
    ASSERT_TRUE(sender.Send(Plan("ÑandÚ 😀 €", "tab"), 0ms, nullptr));
    ASSERT_TRUE(sender.Send(Plan("çà", "tab"), 0ms, nullptr));
  }
  EXPECT_EQ(keyboardMapping(desk.display()), before);
  EXPECT_EQ(reader.Text(), "ÑandÚ 😀 €\tçà\tÑandÚ 😀 €\tçà\t");
}

TEST_F(X11Typer, ChecksBeforeEachCharacterOnlyWhenPaced) {
  struct Case {
    std::chrono::milliseconds delay;
    int checks;
  } cases[] = {{1ms, 4}, {0ms, 0}};  // A, é, the emoji's surrogate pair, Enter
  // Both cases pass the same check, so the count of 0 shows that a send without delay does not
  // call it.
  for (const auto& c : cases) {
    int checks = 0;
    const Check count = [&]() -> std::expected<void, base::Error> {
      ++checks;
      return {};
    };
    auto sender = typer();
    EXPECT_EQ(typedBy([&] { ASSERT_TRUE(sender.Send(Plan("Aé😀", "enter"), c.delay, count)); }), "Aé😀\n");
    EXPECT_EQ(checks, c.checks) << c.delay.count() << " ms";
  }
}

// The check runs before each character, so failing on call n leaves n - 1 characters typed:
// failing on call 4 leaves "ABé" without its Enter.
TEST_F(X11Typer, AFailingCheckStopsBeforeTheNextKey) {
  struct Case {
    int failingCall;
    std::string typed;
  } cases[] = {{1, ""}, {2, "A"}, {4, "ABé"}};
  for (const auto& c : cases) {
    int calls = 0;
    const Check check = [&]() -> std::expected<void, base::Error> {
      if (++calls == c.failingCall) return std::unexpected(base::Error("La ventana activa cambió."));
      return {};
    };
    auto sender = typer();
    std::expected<void, base::Error> sent;
    EXPECT_EQ(typedBy([&] { sent = sender.Send(Plan("ABé", "enter"), 1ms, check); }), c.typed);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().Message(), "La ventana activa cambió.");
  }
}

// DISPLAY changed for one test and put back afterwards.
class displayVariable {
 public:
  // The old value is saved in the initializer, before the body overwrites the variable.
  explicit displayVariable(const std::string& value) : saved_(base::GetEnv("DISPLAY")) {
    base::SetEnv("DISPLAY", value);
  }
  ~displayVariable() { base::SetEnv("DISPLAY", saved_); }

 private:
  std::string saved_;
};

TEST(X11NoDisplay, TypingFailsInSpanishAndTheProbeIsEmpty) {
  struct Case {
    std::string display;
    std::string error;
  } cases[] = {
      {"", "No hay una sesión gráfica en la que escribir: no se encontró la pantalla (DISPLAY)."},
      {":4711", "No hay una sesión gráfica en la que escribir: no se pudo abrir la pantalla «:4711»."},
  };
  for (const auto& c : cases) {
    // Lives until the end of the loop pass, so DISPLAY is put back even when an assertion returns
    // early. It has to come before the typer, which is made with the changed value in place.
    const displayVariable display(c.display);
    const auto sent = NewSystemTyper()->Send(Plan("AB", "enter"), 0ms, nullptr);
    ASSERT_FALSE(sent) << c.display;
    EXPECT_EQ(sent.error().Message(), c.error);
    EXPECT_EQ(window::Current(), window::Foreground{}) << c.display;
  }
}

}  // namespace
}  // namespace velotrand::typer
