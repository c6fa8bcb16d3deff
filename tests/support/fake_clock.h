/*
 * Holds one instant behind a mutex, so a test can move the time on one thread while code under
 * test reads it on another.
 */
#pragma once

#include <chrono>
#include <mutex>

#include "base/clock.h"

namespace velotrand::testing {

// A clock that moves only when told to.
class FakeClock final : public base::Clock {
 public:
  FakeClock() : now_(std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + std::chrono::hours(9)) {}
  base::TimePoint Now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void Advance(std::chrono::system_clock::duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }

 private:
  // Mutable so that Now, which is const, can lock it.
  mutable std::mutex mu_;
  base::TimePoint now_;
};

}  // namespace velotrand::testing
