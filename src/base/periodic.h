#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velotrand::base {

// Runs `job` every `period` on a thread of its own until destroyed, which
// waits for a run under way. A job that throws is logged and runs again at
// its next turn.
class Periodic {
 public:
  Periodic(std::chrono::milliseconds period, std::function<void()> job);
  ~Periodic();
  Periodic(const Periodic&) = delete;
  Periodic& operator=(const Periodic&) = delete;

 private:
  void run();

  const std::chrono::milliseconds period_;
  const std::function<void()> job_;
  std::mutex mu_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velotrand::base
