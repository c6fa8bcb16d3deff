#pragma once

// Top-level windows holding a multi-line EDIT control, which gets the keyboard focus back
// whenever its frame is activated again, for typing into and probing. They
// are made once for the whole test program and never taken down: Wine waits about two
// seconds for a window manager whenever a window that was active goes away, and there is
// none under Xvfb.

#include <windows.h>

#include <string>

namespace velotrand::testing {

class TestFrame {
 public:
  // A frame without owner.
  static TestFrame& Main();
  // A popup owned by Main, as a dialog is.
  static TestFrame& Dialog();

  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;

  HWND frame() const { return frame_; }

  // Titles the frame, empties its EDIT control and brings the frame to the foreground
  // with the keyboard focus in the EDIT control.
  void Show(const std::string& title);
  void SetTitle(const std::wstring& title);

  // The EDIT control's text once it equals `expected` or, failing that, after about two
  // seconds of handling the thread's messages.
  std::wstring TextWhenItIs(const std::wstring& expected);

  // The EDIT control's text after every message waiting for this thread was handled.
  std::wstring Text();

 private:
  explicit TestFrame(HWND owner);

  HWND frame_ = nullptr;
  HWND edit_ = nullptr;
};

}  // namespace velotrand::testing
