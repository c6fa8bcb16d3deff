#pragma once

#include <mutex>
#include <string>

namespace velotrand::ui {

// A text that one task replaces while others read it.
class LockedText {
 public:
  std::string Load() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  void Store(std::string text) {
    std::lock_guard lock(mu_);
    text_ = std::move(text);
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

}  // namespace velotrand::ui
