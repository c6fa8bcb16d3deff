#pragma once

#include <cstdlib>
#include <string>

namespace velotrand::testing {

// Another keyboard layout loaded into the display with setxkbmap for as long as it lives;
// the US one again after.
class KeyboardLayout {
 public:
  explicit KeyboardLayout(const std::string& layout) : loaded_(load(layout)) {}
  ~KeyboardLayout() {
    if (loaded_) load("us");
  }
  KeyboardLayout(const KeyboardLayout&) = delete;
  KeyboardLayout& operator=(const KeyboardLayout&) = delete;
  bool loaded() const { return loaded_; }

 private:
  static bool load(const std::string& layout) {
    return std::system(("setxkbmap -layout " + layout + " >/dev/null 2>&1").c_str()) == 0;
  }
  bool loaded_;
};

}  // namespace velotrand::testing
