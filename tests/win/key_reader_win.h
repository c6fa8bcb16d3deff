#pragma once

// A window that reads only its key presses and releases (virtual key and scan code, as
// WM_KEYDOWN and WM_KEYUP give them; no WM_CHAR, no VK_PACKET) and rebuilds the text from
// them with ToUnicodeEx under its layout, as a remote-desktop client forwarding keys does.
// Each is made once for the whole test program and never taken down (see TestFrame).

#include <windows.h>

#include <array>
#include <string>
#include <vector>

namespace velotrand::testing {

class KeyReader {
 public:
  // The reader of window class `className`, made at the first call.
  static KeyReader& OfClass(const std::wstring& className);

  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  HWND window() const { return window_; }

  struct Press {
    WORD virtualKey;
    WORD scan;
  };

  // Titles the window, forgets what it read, takes Caps Lock as it is now and brings the
  // window to the foreground with the keyboard focus.
  void Show(const std::string& title);

  // The rebuilt text once it equals `expected` or, failing that, after about two seconds.
  std::wstring TextWhenItIs(const std::wstring& expected);
  // The presses of keys other than modifiers, in order.
  const std::vector<Press>& Presses() const { return presses_; }

 private:
  explicit KeyReader(const std::wstring& className);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void key(WORD virtualKey, WORD scan, bool down);

  HWND window_ = nullptr;
  std::array<BYTE, 256> state_{};
  std::wstring text_;
  std::vector<Press> presses_;
};

}  // namespace velotrand::testing
