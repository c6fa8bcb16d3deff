// Keys mode on Windows: what a window that reads only key presses receives, what a normal
// EDIT control receives, and the records of layout keys.

#include <gtest/gtest.h>

#include "support/fake_layout.h"
#include "typer/send_input_win.h"
#include "typer/windows_layout_win.h"
#include "win/input_records_win.h"
#include "win/key_reader_win.h"
#include "win/test_frame_win.h"

namespace velotrand::typer {
namespace {

using namespace std::chrono_literals;
using testing::KeyboardRecord;

constexpr char kValue[] = "Ab-1@ñ;Ç";

std::vector<Key> keysMode(std::string_view value, std::string_view suffix = "enter") {
  return Plan(value, suffix, {.layoutKeys = true});
}

// Presses and releases Caps Lock until it is as wanted; the destructor puts it back.
class capsLock {
 public:
  // was_ must be read before set() changes the state, or the destructor would have nothing to go
  // back to.
  explicit capsLock(bool on) : was_(CapsLockOn()) { set(on); }
  ~capsLock() { set(was_); }

 private:
  static void set(bool on) {
    // A press toggles, so sending one when the state is already right would undo it.
    if (CapsLockOn() == on) return;
    std::array<INPUT, 2> press{};
    for (INPUT& record : press) {
      record.type = INPUT_KEYBOARD;
      record.ki.wVk = VK_CAPITAL;
      record.ki.wScan = 0x3A;
    }
    press[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, press.data(), sizeof(INPUT));
    testing::TestFrame::Main().Text();  // handles the thread's messages, so its key state follows
  }
  bool was_;
};

// The characters of `value` that the foreground layout types as keys, then a carriage return.
std::wstring expectedFromKeys(std::string_view value) {
  // Reads the layout and Caps Lock at the time of the call, so the window under test must already
  // be in front and Caps Lock already set.
  const auto layout = WindowsLayout(ForegroundLayout(), CapsLockOn());
  std::wstring text;
  for (const Key& key : LayoutKeys(keysMode(value), *layout)) {
    // Code 0 marks a character left without a key. On a US layout, which has no ñ or Ç key, kValue
    // gives "Ab-1@;" and the carriage return.
    if (key.Code != 0) text += key.Virtual == kVirtualEnter ? L'\r' : static_cast<wchar_t>(key.Unit);
  }
  return text;
}

bool anyModifierDown() {
  for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
    // The high bit means the key is down now; the neutral codes cover the left and right keys
    // alike.
    if (::GetAsyncKeyState(vk) & 0x8000) return true;
  }
  return false;
}

TEST(KeysModeWindow, AKeyReaderRebuildsTheValueFromKeysAlsoWithCapsLock) {
  for (bool caps : {false, true}) {
    SCOPED_TRACE(caps ? "Caps Lock on" : "Caps Lock off");
    // Set before Show(), which starts the reader's state from the current toggle and forgets any
    // presses made until then.
    const capsLock lock(caps);
    auto& reader = testing::KeyReader::OfClass(L"VelotrandKeyReader");
    reader.Show("Escritorio remoto");
    const HKL layout = ::GetKeyboardLayout(0);
    const std::wstring expected = expectedFromKeys(kValue);
    // Guards against an expected text that is short or empty because few keys were found; ñ and Ç
    // are left out, since not every layout has them.
    for (wchar_t c : std::wstring(L"Ab-1@;\r")) {
      EXPECT_NE(expected.find(c), std::wstring::npos) << "every Latin layout has the key for " << char(c);
    }
    ASSERT_TRUE(NewSystemTyper()->Send(keysMode(kValue), 0ms, nullptr));
    EXPECT_EQ(reader.TextWhenItIs(expected), expected);
    for (const auto& press : reader.Presses()) {
      // The mask matches the reader, which keeps only the eight scan code bits of lParam.
      EXPECT_EQ(press.scan, ::MapVirtualKeyExW(press.virtualKey, MAPVK_VK_TO_VSC, layout) & 0xFF)
          << "key " << press.virtualKey << " carries its own scan code";
    }
    EXPECT_FALSE(anyModifierDown());
    EXPECT_EQ(CapsLockOn(), caps);
  }
}

TEST(KeysModeWindow, CharactersGoAsCharacterEventsInUnicodeModeAndEnterWithItsScanCode) {
  auto& reader = testing::KeyReader::OfClass(L"VelotrandKeyReader");
  reader.Show("Escritorio remoto");
  ASSERT_TRUE(NewSystemTyper()->Send(Plan(kValue, "enter"), 0ms, nullptr));
  // The characters arrive as VK_PACKET, which the reader drops. Enter is sent last, so once its
  // carriage return is there the earlier events have been handled too, and the count of presses
  // below is final.
  EXPECT_EQ(reader.TextWhenItIs(L"\r"), L"\r") << "only the Enter key is a key";
  ASSERT_EQ(reader.Presses().size(), 1u);
  EXPECT_EQ(reader.Presses()[0].scan, ::MapVirtualKeyExW(VK_RETURN, MAPVK_VK_TO_VSC, ::GetKeyboardLayout(0)) & 0xFF)
      << "Enter carries its scan code, for programs that read it";
}

TEST(KeysModeWindow, AnEditGetsEveryCharacterKeysOrNot) {
  // Adds accents that are dead keys on some layouts, each followed by a letter it could merge
  // with, and ends with a surrogate pair.
  const std::string value = std::string(kValue) + "´a^e ~n €😀";
  const std::wstring typed = L"Ab-1@ñ;Ç´a^e ~n €😀\r\n";
  for (bool caps : {false, true}) {
    for (auto delay : {0ms, 1ms}) {
      SCOPED_TRACE(std::string(caps ? "Caps Lock on, " : "Caps Lock off, ") + std::to_string(delay.count()) + " ms");
      const capsLock lock(caps);
      auto& frame = testing::TestFrame::Main();
      frame.Show("Caja 1 · Ventas");
      ASSERT_TRUE(NewSystemTyper()->Send(keysMode(value), delay, nullptr));
      EXPECT_EQ(frame.TextWhenItIs(typed), typed) << "no dead key joins a letter, Caps Lock changes nothing";
      EXPECT_FALSE(anyModifierDown());
    }
  }
}

TEST(KeysModeRecords, ModifiersGoDownFirstAndUpLast) {
  const auto keys = LayoutKeys(keysMode("@Añ"), testing::SpanishLayout());
  // In the flags, 1 is an extended key, 2 a release and 3 both. '@' is AltGr+2 on the Spanish
  // layout, so left Ctrl and right Alt go down, 2 is pressed and released, then Alt and Ctrl go up
  // in reverse order. 'A' takes Shift, and ñ (0xC0) takes no modifier.
  const std::vector<testing::RecordBytes> expected = {
      KeyboardRecord(VK_LCONTROL, 0x1D, 0), KeyboardRecord(VK_RMENU, 0x38, 1),  KeyboardRecord('2', 0x03, 0),
      KeyboardRecord('2', 0x03, 2),         KeyboardRecord(VK_RMENU, 0x38, 3),  KeyboardRecord(VK_LCONTROL, 0x1D, 2),
      KeyboardRecord(VK_LSHIFT, 0x2A, 0),   KeyboardRecord('A', 0x1E, 0),       KeyboardRecord('A', 0x1E, 2),
      KeyboardRecord(VK_LSHIFT, 0x2A, 2),   KeyboardRecord(0xC0, 0x27, 0),      KeyboardRecord(0xC0, 0x27, 2),
      KeyboardRecord(VK_RETURN, 0x1C, 0),   KeyboardRecord(VK_RETURN, 0x1C, 2),
  };
  EXPECT_EQ(testing::BytesOf(Records(keys)), expected);
}

TEST(KeysModeRecords, ThePlanUsesTheLayoutOfEachSend) {
  int asked = 0;
  auto spanish = std::make_shared<testing::FakeLayout>(testing::SpanishLayout());
  std::vector<std::vector<INPUT>> calls;
  sendInputTyper typer(
      [&](std::span<const INPUT> records) {
        calls.emplace_back(records.begin(), records.end());
        // Returning the full count tells the typer that every record was accepted, as SendInput's
        // result does.
        return static_cast<std::uint32_t>(records.size());
      },
      [&]() -> std::shared_ptr<const Layout> {
        ++asked;
        return spanish;
      });
  ASSERT_TRUE(typer.Send(keysMode("ñ", "none"), 0ms, nullptr));
  ASSERT_TRUE(typer.Send(Plan("ñ", "none"), 0ms, nullptr));
  EXPECT_EQ(asked, 1) << "a plan without layout keys does not ask";
  ASSERT_EQ(calls.size(), 2u);
  // The same ñ goes out as a layout key in the first send and as a character event in the second.
  EXPECT_EQ(calls[0].front().ki.wVk, 0xC0);
  EXPECT_EQ(calls[1].front().ki.dwFlags, static_cast<DWORD>(KEYEVENTF_UNICODE));
}

}  // namespace
}  // namespace velotrand::typer
