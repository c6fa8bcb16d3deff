#pragma once

#include <chrono>

#include "base/context.h"

namespace velotrand::base {

// A time limit derived from a request's context; released when it goes out of scope.
class TimeLimit {
 public:
  TimeLimit(const base::Context& parent, std::chrono::steady_clock::duration limit) {
    std::tie(ctx_, release_) = base::WithTimeout(parent, limit);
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
