#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velotrand::base {

// Up to a fixed number of threads that run posted jobs in order of posting. A thread
// starts when a job finds none idle, and ends after `idleLimit` without work, so a
// pool that is seldom used holds no threads. A job that throws is logged under the
// pool's name and the thread goes on with the next one. Stop (or destruction) runs
// the jobs already posted, then joins the threads; it must not run on one of them.
// Jobs reach their owner by `this`, never by a reference that could make a job the
// last holder of the pool.
class WorkerPool {
 public:
  WorkerPool(std::string name, std::size_t maxThreads, std::chrono::milliseconds idleLimit = std::chrono::seconds(30));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False once the pool is stopping; the job is then not run.
  bool Post(std::function<void()> job);
  void Stop();

  // The threads that run a job or wait for one now.
  std::size_t Threads();

 private:
  struct Queue;
  struct worker;
  static void run(Queue& queue, worker& self);

  std::unique_ptr<Queue> queue_;
};

}  // namespace velotrand::base
