#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "base/clock.h"

namespace velotrand::ui {

// A value that is slow to look up, kept for a short while.
template <class T>
class RecentValue {
 public:
  explicit RecentValue(std::chrono::milliseconds life) : life_(life) {}

  // Makes the next Get look the value up again.
  void Forget() {
    std::lock_guard lock(mu_);
    value_.reset();
  }

  T Get(const base::Clock& clock, const std::function<T()>& lookUp) {
    const auto now = clock.Now();
    {
      std::lock_guard lock(mu_);
      if (value_ && now - at_ < life_ && now >= at_) return *value_;
    }
    T fresh = lookUp();
    std::lock_guard lock(mu_);
    value_ = fresh;
    at_ = now;
    return fresh;
  }

 private:
  const std::chrono::milliseconds life_;
  std::mutex mu_;
  std::optional<T> value_;
  base::TimePoint at_{};
};

}  // namespace velotrand::ui
