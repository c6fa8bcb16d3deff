/*
 * Runs a job on a timer thread that sleeps on a condition variable, so destruction cuts the wait
 * short.
 */
#include "base/periodic.h"

#include <exception>
#include <string>
#include <utility>

#include "base/log.h"

namespace velotrand::base {

Periodic::Periodic(std::chrono::milliseconds period, std::function<void()> job)
    : period_(period), job_(std::move(job)), thread_([this] { run(); }) {}

Periodic::~Periodic() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
}

void Periodic::run() {
  std::unique_lock lock(mu_);
  while (!stop_.wait_for(lock, period_, [this] { return stopping_; })) {
    // Unlocked during the job, so the destructor can set stopping_ meanwhile; the next wait then
    // sees it and ends the loop at once.
    lock.unlock();
    try {
      job_();
    } catch (const std::exception& e) {
      Logf("Una tarea periódica falló: %v", std::string(e.what()));
    }
    lock.lock();
  }
}

}  // namespace velotrand::base
