#pragma once

// A program's window that handles its key presses late and translates each one through the
// keyboard mapping as the display has it at that moment, as a toolkit does once it has seen
// a mapping change: what such a program reads is what the user gets.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velotrand::testing {

class LateReader {
 public:
  // A mapped top-level window titled `title` with _NET_WM_PID `pid`, focused, whose key
  // presses are handled `lag` after they arrive.
  LateReader(std::string_view title, std::uint32_t pid, std::chrono::milliseconds lag);
  ~LateReader();
  LateReader(const LateReader&) = delete;
  LateReader& operator=(const LateReader&) = delete;

  bool open() const;
  void Focus();

  // Everything read so far (UTF-8; "\t" for Tab, "\n" for Enter, control characters for
  // Ctrl with @ to _, «<vacía>» for a keycode that types nothing), once every press the
  // display had before the call is handled.
  std::string Text();

  // When each Enter read so far was handled.
  std::vector<std::chrono::steady_clock::time_point> Enters();

 private:
  class impl;  // keeps Xlib, whose macros clash with common names, out of this header
  std::unique_ptr<impl> impl_;
};

}  // namespace velotrand::testing
