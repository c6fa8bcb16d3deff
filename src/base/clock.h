#pragma once

#include <chrono>

namespace velotrand::base {

using TimePoint = std::chrono::system_clock::time_point;

// The time of day as rules about elapsed time read it; tests pass their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
};

// The process-wide real clock.
const Clock& RealClock();

}  // namespace velotrand::base
