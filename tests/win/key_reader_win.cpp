/*
 * Turns the key messages of a real window back into text. The window procedure hands each press
 * and release to key(), which keeps its own 256-entry keyboard state and passes it to ToUnicodeEx,
 * appending the result to text_. Key messages are handled when this thread pumps them, so Show()
 * drains old ones before it clears the record, and TextWhenItIs() keeps pumping while it waits.
 */
#include "win/key_reader_win.h"

#include <chrono>
#include <map>
#include <memory>

#include "base/wide_win.h"

namespace velotrand::testing {

namespace {

constexpr BYTE kPressed = 0x80;

void pumpMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// The side-neutral key that a left or right modifier also holds down.
WORD neutral(WORD virtualKey) {
  switch (virtualKey) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return virtualKey;
  }
}

bool modifier(WORD virtualKey) {
  const WORD n = neutral(virtualKey);
  return n == VK_SHIFT || n == VK_CONTROL || n == VK_MENU || n == VK_CAPITAL;
}

}  // namespace

KeyReader& KeyReader::OfClass(const std::wstring& className) {
  static std::map<std::wstring, std::unique_ptr<KeyReader>> readers;
  auto& reader = readers[className];
  if (!reader) reader.reset(new KeyReader(className));
  return *reader;
}

KeyReader::KeyReader(const std::wstring& className) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.lpszClassName = className.c_str();
  ::RegisterClassW(&wc);
  window_ = ::CreateWindowExW(0, className.c_str(), L"", WS_POPUP | WS_BORDER | WS_VISIBLE, 80, 80, 300, 120, nullptr,
                              nullptr, instance, nullptr);
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  pumpMessages();
}

void KeyReader::Show(const std::string& title) {
  ::SetWindowTextW(window_, base::Widen(title).c_str());
  ::SetForegroundWindow(window_);
  ::SetFocus(window_);
  pumpMessages();
  text_.clear();
  presses_.clear();
  state_.fill(0);
  // Bit 0 is the toggle. Starting from 0 would swap the case of letters when Caps Lock is already
  // on.
  state_[VK_CAPITAL] = static_cast<BYTE>(::GetKeyState(VK_CAPITAL) & 1);
}

std::wstring KeyReader::TextWhenItIs(const std::wstring& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  pumpMessages();
  while (text_ != expected && std::chrono::steady_clock::now() < deadline) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    pumpMessages();
  }
  return text_;
}

LRESULT CALLBACK KeyReader::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* reader = reinterpret_cast<KeyReader*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
  // The pointer is still null for messages sent during CreateWindowExW, before the constructor
  // stores it; those take the default path.
  if (reader && (down || up)) {
    reader->key(static_cast<WORD>(wParam), static_cast<WORD>((lParam >> 16) & 0xFF), down);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void KeyReader::key(WORD virtualKey, WORD scan, bool down) {
  // VK_PACKET carries a character injected as Unicode, not a key, so it leaves no trace in the
  // text or the presses.
  if (virtualKey == VK_PACKET) return;
  if (modifier(virtualKey)) {
    if (virtualKey == VK_CAPITAL) {
      if (down) state_[VK_CAPITAL] ^= 1;
      return;
    }
    // The neutral entry is written too because ToUnicodeEx looks there: with VK_CONTROL and
    // VK_MENU both at 0x80, which is how AltGr appears, a Spanish layout turns '2' into '@'.
    const BYTE bit = down ? kPressed : 0;
    state_[virtualKey] = bit;
    state_[neutral(virtualKey)] = bit;
    return;
  }
  if (!down) return;
  presses_.push_back({virtualKey, scan});
  WCHAR text[8] = {};
  const int length = ::ToUnicodeEx(virtualKey, scan, state_.data(), text, 8, 0, ::GetKeyboardLayout(0));
  // A dead key gives a negative length and a key without a character gives 0; neither adds text.
  if (length > 0) text_.append(text, static_cast<std::size_t>(length));
}

}  // namespace velotrand::testing
