#pragma once

#include <chrono>
#include <thread>

namespace velotrand::testing {

// Whether `done` holds within `limit`, asking it every few milliseconds: for tests that
// wait on something another thread or process does and that offers no event to wait on.
template <class Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace velotrand::testing
