#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velotrand::app {

inline constexpr std::chrono::seconds kStopLimit{3};

// Ends the process when its parts have not stopped within `limit` of the end of the
// shell: the last resort against a part that hangs at the end. Armed once the shell
// has ended; disarmed when it goes, after every other part has stopped.
class lastResort {
 public:
  using Exit = std::function<void(int code)>;
  explicit lastResort(std::chrono::milliseconds limit = kStopLimit, Exit exit = quickExit);
  ~lastResort();
  lastResort(const lastResort&) = delete;
  lastResort& operator=(const lastResort&) = delete;

  // Starts the time limit; at its end the process ends with `code`.
  void Arm(int code);

 private:
  static void quickExit(int code);

  const std::chrono::milliseconds limit_;
  const Exit exit_;
  std::mutex mu_;
  std::condition_variable stopped_;
  bool done_ = false;  // guarded by mu_
  std::thread timer_;
};

}  // namespace velotrand::app
