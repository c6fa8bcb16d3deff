/*
 * Makes real windows that tests type into and reads back what arrived. Messages are handled only
 * while the thread that created the windows pumps them, which Show(), Text() and TextWhenItIs() do
 * themselves, so all use belongs on that thread. Show() comes before typing, because it empties
 * the control and gives it the focus.
 */
#include "win/test_frame_win.h"

#include <chrono>

#include "base/wide_win.h"

namespace velotrand::testing {

namespace {

constexpr wchar_t kClass[] = L"VelotrandTestFrame";

// As an editor does: whenever the frame is active again, the keyboard focus goes back
// to its text.
LRESULT CALLBACK frameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFOCUS) {
    // The EDIT control is the frame's only child; before it exists the message takes the default
    // path.
    if (const HWND edit = ::GetWindow(window, GW_CHILD)) {
      ::SetFocus(edit);
      return 0;
    }
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void registerClass() {
  // The static registers the class once; the second frame reuses it, as registering the same name
  // again would fail.
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = frameProcedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    return ::RegisterClassW(&wc);
  }();
  (void)atom;
}

void pumpMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

std::wstring textOf(HWND window) {
  // The extra character is room for the null, which the count from GetWindowTextW leaves out.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

TestFrame& TestFrame::Main() {
  static TestFrame main(nullptr);
  return main;
}

TestFrame& TestFrame::Dialog() {
  static TestFrame dialog(Main().frame());
  return dialog;
}

TestFrame::TestFrame(HWND owner) {
  registerClass();
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  frame_ = ::CreateWindowExW(0, kClass, L"", WS_POPUP | WS_BORDER | WS_VISIBLE, 40, 40, 420, 240, owner, nullptr,
                             instance, nullptr);
  edit_ = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 0,
                            0, 400, 200, frame_, nullptr, instance, nullptr);
  pumpMessages();
}

void TestFrame::Show(const std::string& title) {
  SetTitle(base::Widen(title));
  ::SetWindowTextW(edit_, L"");
  ::SetForegroundWindow(frame_);
  ::SetFocus(edit_);
  pumpMessages();
}

void TestFrame::SetTitle(const std::wstring& title) { ::SetWindowTextW(frame_, title.c_str()); }

std::wstring TestFrame::TextWhenItIs(const std::wstring& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::wstring text = Text();
  while (text != expected && std::chrono::steady_clock::now() < deadline) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    text = Text();
  }
  return text;
}

std::wstring TestFrame::Text() {
  pumpMessages();
  return textOf(edit_);
}

}  // namespace velotrand::testing
