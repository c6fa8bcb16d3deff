/*
 * A timer thread waits on a condition variable until the destructor marks the end as reached or
 * the limit passes; in the second case it ends the process.
 */
#include "app/last_resort.h"

#include <cstdlib>

#include "base/log.h"

namespace velotrand::app {

lastResort::lastResort(std::chrono::milliseconds limit, Exit exit) : limit_(limit), exit_(std::move(exit)) {}

lastResort::~lastResort() {
  {
    std::lock_guard lock(mu_);
    done_ = true;
  }
  stopped_.notify_all();
  // Not joinable when Arm was never called, as after an early return.
  if (timer_.joinable()) timer_.join();
}

void lastResort::Arm(int code) {
  timer_ = std::thread([this, code] {
    std::unique_lock lock(mu_);
    if (stopped_.wait_for(lock, limit_, [this] { return done_; })) return;
    base::Logf("Velotrand no terminó de cerrarse en %d ms: se cierra sin esperar más", limit_.count());
    exit_(code);
  });
}

// _Exit runs no destructors or atexit handlers, which could wait on the very part that hangs.
void lastResort::quickExit(int code) { std::_Exit(code); }

}  // namespace velotrand::app
