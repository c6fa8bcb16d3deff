// What a program reads of the agent's typing on X11 at full speed, in every typing mode and
// on two keyboard layouts, when it handles its key presses late and translates each one
// through the keyboard mapping as it is at that moment.

#include <gtest/gtest.h>

#include "agent/agent.h"
#include "base/utf.h"
#include "support/sample_values.h"
#include "support/temp_dir.h"
#include "typer/x11_typer_linux.h"
#include "x11/keyboard_layout.h"
#include "x11/late_reader.h"

namespace velotrand::agent {
namespace {

using namespace std::chrono_literals;

// Limit given to the typers of both tests. The second list below needs 120 + 25 = 145 different
// characters that neither layout has, so 40 keycodes cannot each keep one character for the whole
// value.
constexpr std::size_t kSpareKeys = 40;

// Returns `count` characters in UTF-8, from `first` upwards and `step` apart: codePoints(0x4E80,
// 2) gives U+4E80 and U+4E81.
std::string codePoints(char32_t first, std::size_t count, std::size_t step = 1) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) base::AppendUtf8(text, first + static_cast<char32_t>(i * step));
  return text;
}

// The values a shop scans: each list is typed as consecutive scans.
std::vector<std::vector<std::string>> scans() {
  std::vector<std::string> consecutive;
  // The characters differ from scan to scan: i = 3 gives "Lote 3" with U+4E86 and U+4E87, i = 4
  // goes on with U+4E88. The 50 scans need 100 of them, so spare keycodes have to change their
  // meaning between scans too.
  for (std::size_t i = 0; i < 50; ++i)
    consecutive.push_back("Lote " + std::to_string(i) + codePoints(0x4E80 + 2 * i, 2));
  return {
      {"https://www.Ferreteria-Centro.example/p?id=AbC123xYz&lote=L-2026/12&ref=QWERTYUIOPasdfghjkl",
       "WIFI:S:Tienda_Ñandú;T:WPA;P:Zx9!kQ2#mB7$wR;;",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Pérez;José\r\nFN:José Pérez\r\nORG:Ferretería Centro\r\n"
       "TEL;TYPE=CELL:+34 612 345 678\r\nEMAIL:jose.perez@ferreteria.example\r\nEND:VCARD"},
      {codePoints(0x4E00, 120) + " " + codePoints(0x03B1, 25)},  // more than the spare keys hold
      {testing::LettersAndDigits(2000)},
      consecutive,
  };
}

// What the window must read for `value` and its Enter: line breaks are dropped by default.
std::string expected(const std::string& value) {
  std::string text;
  // Going byte by byte is enough for UTF-8, since the bytes of a multibyte character are all 0x80
  // or above and cannot match a line break. "A\r\nB" becomes "AB" plus the newline that stands for
  // Enter.
  for (char c : value) {
    if (c != '\r' && c != '\n') text += c;
  }
  return text + "\n";
}

// The parameters are the layout name for setxkbmap and the typing mode for the settings.
class X11ExactTyping : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(X11ExactTyping, EveryValueArrivesAsScannedAndIsRecordedAsTyped) {
  const auto& [layoutName, mode] = GetParam();
  // Declared before the reader and so destroyed after it: the US layout comes back only when the
  // reader's thread has ended and translates nothing more.
  const testing::KeyboardLayout layout(layoutName);
  if (!layout.loaded()) GTEST_SKIP() << "setxkbmap could not load the layout " << layoutName;
  // A press is translated 50 ms or more after it arrives, so a keycode given another character
  // before that shows up as wrong text.
  testing::LateReader reader("Terminal de venta", 4242, 50ms);
  ASSERT_TRUE(reader.open()) << "this test needs an X display: run it under xvfb-run";

  testing::TempDir dir;
  auto store = *config::Store::Open(dir / "agent.json");
  ASSERT_FALSE(store->UpdateSettings([&](config::Settings& s) { s.TypingMode = mode; }).Error);
  auto typer = std::make_shared<typer::x11Typer>(typer::X11Options{.spareLimit = kSpareKeys, .quiet = 500ms});
  auto agent = Agent::New(store, typer, window::Current);

  std::string sent;
  for (const auto& values : scans()) {
    // The reader's text only grows. Text() first waits for the presses already sent, so what
    // follows this byte offset belongs to the current list.
    const std::size_t from = reader.Text().size();
    std::string want;
    for (const auto& value : values) {
      cloud::Scan scan;
      scan.Value = value;
      const Event event = agent->Handle(scan);
      EXPECT_EQ(event.Outcome, kTyped) << event.Detail;
      want += expected(value);
    }
    // Compared once per list, not per value. Text() waits until the reader has caught up, and
    // calling it between values would give the typer a pause in which mistakes between consecutive
    // scans could not appear.
    EXPECT_EQ(reader.Text().substr(from), want) << values.front().substr(0, 40) << "…";
  }
}

// Two layouts by three modes make six runs. The last argument names each one, and such names must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(LayoutsAndModes, X11ExactTyping,
                         ::testing::Combine(::testing::Values("us", "es"),
                                            ::testing::Values(config::kTypingUnicode, config::kTypingKeys,
                                                              config::kTypingAuto)),
                         [](const auto& info) { return std::get<0>(info.param) + "_" + std::get<1>(info.param); });

// A GS1 value with its group separators, and a code and quantity template.
class X11ScanRules : public X11ExactTyping {};

TEST_P(X11ScanRules, SeparatorsAndTemplateKeysArriveAsSet) {
  const auto& [layoutName, mode] = GetParam();
  const testing::KeyboardLayout layout(layoutName);
  if (!layout.loaded()) GTEST_SKIP() << "setxkbmap could not load the layout " << layoutName;
  testing::LateReader reader("Recepción de mercadería", 4243, 50ms);
  ASSERT_TRUE(reader.open()) << "this test needs an X display: run it under xvfb-run";
  testing::TempDir dir;
  auto store = *config::Store::Open(dir / "agent.json");
  auto typer = std::make_shared<typer::x11Typer>(typer::X11Options{.spareLimit = kSpareKeys, .quiet = 500ms});
  auto agent = Agent::New(store, typer, window::Current);

  // The literal is split after each \x1d because a hex escape takes in all hex digits that follow:
  // unsplit, the "10" would become part of the escape.
  const std::string gs1 =
      "0107501031311309\x1d"
      "10LOTE-Ñ7\x1d"
      "21SERIE]9";
  // The separator should arrive as the control character, as the text {GS}, or not at all. The
  // plain ] in SERIE]9 has to stay a ] in each case, though the reader gets 0x1D from that same
  // key with Ctrl.
  struct Case {
    const char* separator;
    const char* tmpl;
    std::string want;
  } cases[] = {
      {config::kSeparatorKeys, "{valor}",
       "0107501031311309\x1d"
       "10LOTE-Ñ7\x1d"
       "21SERIE]9\n"},
      {config::kSeparatorText, "{valor}", "0107501031311309{GS}10LOTE-Ñ7{GS}21SERIE]9\n"},
      {config::kSeparatorDrop, "{valor}{tab}{cantidad}", "010750103131130910LOTE-Ñ721SERIE]9\t12\n"},
  };
  for (const auto& c : cases) {
    // The agent already exists, so these settings reach it only through the store they share. Each
    // case sets all three, and nothing carries over from the case before.
    ASSERT_FALSE(store
                     ->UpdateSettings([&](config::Settings& s) {
                       s.TypingMode = mode;
                       s.GroupSeparator = c.separator;
                       s.Template = c.tmpl;
                     })
                     .Error);
    const std::size_t from = reader.Text().size();
    cloud::Scan scan;
    scan.Value = gs1;
    scan.Quantity = 12;
    const Event event = agent->Handle(scan);
    EXPECT_EQ(event.Outcome, kTyped) << event.Detail;
    EXPECT_EQ(reader.Text().substr(from), c.want) << c.separator << " " << c.tmpl;
  }
}

// Four runs: two layouts by two modes, without the automatic one.
INSTANTIATE_TEST_SUITE_P(LayoutsAndModes, X11ScanRules,
                         ::testing::Combine(::testing::Values("us", "es"),
                                            ::testing::Values(config::kTypingUnicode, config::kTypingKeys)),
                         [](const auto& info) { return std::get<0>(info.param) + "_" + std::get<1>(info.param); });

}  // namespace
}  // namespace velotrand::agent
