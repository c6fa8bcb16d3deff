#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velotrand::base {

// A fixed number of threads that run posted jobs in order. A job that throws
// is logged under the pool's name and the thread goes on with the next one.
// Stop (or destruction) runs the jobs already posted, then joins the threads; it
// must not run on one of them. Jobs reach their owner by `this`, never by a
// reference that could make a job the last holder of the pool.
class WorkerPool {
 public:
  WorkerPool(std::string name, std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False once the pool is stopping; the job is then not run.
  bool Post(std::function<void()> job);
  void Stop();

 private:
  struct Queue;
  static void run(Queue& queue);

  std::unique_ptr<Queue> queue_;
  std::vector<std::thread> threads_;
};

}  // namespace velotrand::base
