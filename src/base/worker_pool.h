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
// Stop (or destruction) runs the jobs already posted, then joins the threads;
// called from one of the pool's own jobs, it lets that thread end by itself.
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
  static void run(const std::shared_ptr<Queue>& queue);

  std::shared_ptr<Queue> queue_;
  std::vector<std::thread> threads_;
};

}  // namespace velotrand::base
