#pragma once

#include <functional>
#include <thread>

namespace velotrand::testing {

// A shell's Run on a thread of its own, as the main thread of the program runs it; the
// shell is quit and its Run waited for when this goes. `ended` gets Run's code.
template <class Shell>
class RunningShell {
 public:
  explicit RunningShell(Shell& shell, std::function<void(int code)> ended = {})
      : shell_(shell), thread_([this, ended = std::move(ended)] {
          const int code = shell_.Run();
          if (ended) ended(code);
        }) {}
  ~RunningShell() { Stop(); }
  RunningShell(const RunningShell&) = delete;
  RunningShell& operator=(const RunningShell&) = delete;

  // Quits the shell and waits for its Run to return.
  void Stop() {
    if (!thread_.joinable()) return;
    shell_.Quit();
    thread_.join();
  }

 private:
  Shell& shell_;
  std::thread thread_;
};

}  // namespace velotrand::testing
