#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velotrand::base {

// The one thread of a process-wide service: started when the service first has work,
// ended and joined by Stop or at the latest by destruction. The service's loop runs
// while Current() holds; both it and Start are called under the service's mutex, and
// it waits on the service's condition variable, which Stop notifies.
class ServiceThread {
 public:
  ServiceThread(std::mutex& mu, std::condition_variable& cv) : mu_(mu), cv_(cv) {}
  ~ServiceThread() { Stop(true); }
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // Starts `loop` unless a thread runs or the service stopped for good.
  void Start(std::function<void()> loop) {
    if (!thread_.joinable() && !closed_) thread_ = std::thread(std::move(loop));
  }

  // On the service's thread: whether it is still the one that runs.
  bool Current() const { return thread_.get_id() == std::this_thread::get_id(); }

  // Ends the thread and joins it; unless `forGood`, the next Start begins another.
  void Stop(bool forGood) {
    std::thread ending;
    {
      std::lock_guard lock(mu_);
      closed_ = closed_ || forGood;
      ending = std::move(thread_);
    }
    cv_.notify_all();
    if (ending.joinable()) ending.join();
  }

 private:
  std::mutex& mu_;
  std::condition_variable& cv_;
  std::thread thread_;   // empty before the first Start and after Stop
  bool closed_ = false;  // stopped for good: no thread starts any more
};

}  // namespace velotrand::base
