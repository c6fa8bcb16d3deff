#include "typer/windows_layout_win.h"

#include <array>

namespace velotrand::typer {

namespace {

// Shift and Ctrl+Alt are the only modifiers that VkKeyScanExW may name for a key we use.
constexpr BYTE kVkShiftBit = 1;
constexpr BYTE kVkCtrlAltBits = 6;
// ToUnicodeEx leaves the keyboard state (a pending dead key) as it was.
constexpr UINT kKeepKeyboardState = 4;
constexpr BYTE kPressed = 0x80;
constexpr BYTE kToggled = 0x01;

class windowsLayout final : public Layout {
 public:
  windowsLayout(HKL layout, bool capsLock) : layout_(layout), capsLock_(capsLock) {}

  std::optional<Chord> Find(char16_t unit) const override {
    const SHORT found = ::VkKeyScanExW(static_cast<WCHAR>(unit), layout_);
    if (found == -1) return std::nullopt;
    const BYTE vk = LOBYTE(found);
    const BYTE shift = HIBYTE(found);
    if ((shift & ~(kVkShiftBit | kVkCtrlAltBits)) != 0) return std::nullopt;
    const BYTE ctrlAlt = shift & kVkCtrlAltBits;
    if (ctrlAlt != 0 && ctrlAlt != kVkCtrlAltBits) return std::nullopt;
    Chord chord{vk, CodeOf(vk), 0};
    if (shift & kVkShiftBit) chord.Modifiers |= kShift;
    if (ctrlAlt != 0) chord.Modifiers |= kAltGr;
    return chord;
  }

  std::optional<std::u16string> Translate(const Chord& chord) const override {
    std::array<BYTE, 256> state{};
    if (chord.Modifiers & kShift) state[VK_SHIFT] = state[VK_LSHIFT] = kPressed;
    if (chord.Modifiers & kAltGr) {
      state[VK_CONTROL] = state[VK_LCONTROL] = kPressed;
      state[VK_MENU] = state[VK_RMENU] = kPressed;
    }
    if (capsLock_) state[VK_CAPITAL] = kToggled;
    std::array<WCHAR, 8> text{};
    const int length = toUnicode(chord, state, text);
    if (length < 0) {
      // A dead key: pressing it again gives its character and leaves nothing pending,
      // also where the flag that keeps the state is not known.
      for (int i = 0; i < 4 && toUnicode(chord, state, text) < 0; ++i) {
      }
      return std::nullopt;
    }
    if (length == 0) return std::nullopt;
    return std::u16string(text.begin(), text.begin() + length);
  }

  std::uint16_t CodeOf(std::uint16_t virtualKey) const override {
    return static_cast<std::uint16_t>(::MapVirtualKeyExW(virtualKey, MAPVK_VK_TO_VSC, layout_));
  }

 private:
  int toUnicode(const Chord& chord, const std::array<BYTE, 256>& state, std::array<WCHAR, 8>& text) const {
    return ::ToUnicodeEx(chord.Virtual, chord.Code, state.data(), text.data(), static_cast<int>(text.size()),
                         kKeepKeyboardState, layout_);
  }

  HKL layout_;
  bool capsLock_;
};

}  // namespace

std::unique_ptr<Layout> WindowsLayout(HKL layout, bool capsLock) {
  return std::make_unique<windowsLayout>(layout, capsLock);
}

HKL ForegroundLayout() {
  const HWND window = ::GetForegroundWindow();
  const DWORD thread = window ? ::GetWindowThreadProcessId(window, nullptr) : 0;
  return ::GetKeyboardLayout(thread);
}

bool CapsLockOn() { return (::GetKeyState(VK_CAPITAL) & 1) != 0; }

}  // namespace velotrand::typer
