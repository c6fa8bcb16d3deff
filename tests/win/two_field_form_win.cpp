/*
 * Builds a native window with two edit controls, in which a test can see where keyboard input
 * lands. Show resets the form, and FieldsWhenTheyAre then handles messages until both texts match
 * or two seconds run out. The windows belong to the thread that first calls Instance, and
 * PeekMessageW sees the calling thread's queue alone, so later calls have to come from that same
 * thread.
 */
#include "win/two_field_form_win.h"

#include <chrono>
#include <thread>

#include "base/wide_win.h"

namespace velotrand::testing {

namespace {

constexpr wchar_t kClass[] = L"VelotrandTwoFieldForm";

void registerClass() {
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    return ::RegisterClassW(&wc);
  }();
  (void)atom;
}

std::wstring textOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  // The buffer has room for the reported length plus a terminator. GetWindowTextW returns the
  // characters copied without the terminator, so this resize drops it: an empty field goes from
  // size 1 to 0.
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

HWND field(HWND form, int x) {
  return ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, x, 10, 180,
                           24, form, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

TwoFieldForm& TwoFieldForm::Instance() {
  static TwoFieldForm form;
  return form;
}

TwoFieldForm::TwoFieldForm() {
  registerClass();
  form_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kClass, L"", WS_POPUP | WS_BORDER | WS_VISIBLE, 60, 300, 400, 60,
                            nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  code_ = field(form_, 10);
  quantity_ = field(form_, 200);
  pump();
}

void TwoFieldForm::Show(const std::string& title) {
  ::SetWindowTextW(form_, base::Widen(title).c_str());
  ::SetWindowTextW(code_, L"");
  ::SetWindowTextW(quantity_, L"");
  ::SetForegroundWindow(form_);
  ::SetFocus(code_);
  pump();
}

std::pair<std::wstring, std::wstring> TwoFieldForm::FieldsWhenTheyAre(
    const std::pair<std::wstring, std::wstring>& expected) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    pump();
    // The texts are read again for the return, so after a timeout the caller gets what the fields
    // really hold and can show it in its failure message.
    if (fields() == expected || std::chrono::steady_clock::now() > end) return fields();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::pair<std::wstring, std::wstring> TwoFieldForm::fields() const { return {textOf(code_), textOf(quantity_)}; }

// Tab and Enter go to the dialog manager, which moves the focus on Tab.
void TwoFieldForm::pump() const {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (::IsDialogMessageW(form_, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

}  // namespace velotrand::testing
