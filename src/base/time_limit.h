#pragma once

#include <chrono>

#include "base/context.h"

namespace velotrand::base {

// A context derived from `parent` that ends at a deadline; leaving the scope ends
// it on every path, exceptions included, and takes its deadline off the timer.
class [[nodiscard]] TimeLimit {
 public:
  [[nodiscard]] TimeLimit(const base::Context& parent, std::chrono::steady_clock::duration limit) {
    std::tie(ctx_, release_) = base::WithTimeout(parent, limit);
  }
  [[nodiscard]] TimeLimit(const base::Context& parent, SteadyTime deadline) {
    std::tie(ctx_, release_) = base::WithDeadline(parent, deadline);
  }
  ~TimeLimit() { release_(); }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  const base::Context& Context() const { return ctx_; }

 private:
  base::Context ctx_;
  base::CancelFunc release_;
};

}  // namespace velotrand::base
