/*
 * Programs are started directly with posix_spawnp, and each new pid goes to one shared reaper. Its
 * background thread polls the pids with non-blocking waits while there are any and otherwise
 * sleeps on a condition variable. One mutex guards the pid list between the callers and that
 * thread.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/service_thread.h"
#include "base/spawn.h"
#include "base/system_error.h"

extern char** environ;

namespace velotrand::base {

namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(100);

// Reaps the started programs once they end, so that none is left a zombie, from one
// thread that the first start begins.
class ChildReaper {
 public:
  static ChildReaper& Instance() {
    static ChildReaper reaper;
    return reaper;
  }

  void Watch(pid_t pid) {
    {
      std::lock_guard lock(mu_);
      children_.push_back(pid);
      thread_.Start([this] { run(); });
    }
    cv_.notify_one();
  }

  std::size_t Unreaped() {
    std::lock_guard lock(mu_);
    return children_.size();
  }

  // The next start begins the thread again.
  void Stop() { thread_.Stop(false); }

 private:
  void run() {
    std::unique_lock lock(mu_);
    while (thread_.Current()) {
      // waitpid with WNOHANG returns 0 while a child still runs, which keeps its pid. The pid
      // itself or -1 removes the entry, so a child that can't be waited for isn't polled forever.
      std::erase_if(children_, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
      if (children_.empty()) {
        cv_.wait(lock);
      } else {
        // A child's end doesn't signal this condition variable, hence the timeout.
        cv_.wait_for(lock, kLookEvery);
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<pid_t> children_;  // started and not yet reaped
  // Declared last, so it is destroyed before the mutex and condition variable it refers to.
  ServiceThread thread_{mu_, cv_};
};

}  // namespace

std::expected<void, Error> StartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into `words`, which must stay unchanged until the spawn returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int err = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); err != 0) {
    return std::unexpected(SystemError("posix_spawnp " + program, err));
  }
  ChildReaper::Instance().Watch(pid);
  return {};
}

namespace detail {

std::size_t UnreapedPrograms() { return ChildReaper::Instance().Unreaped(); }

void StopReapingPrograms() { ChildReaper::Instance().Stop(); }

}  // namespace detail

}  // namespace velotrand::base
