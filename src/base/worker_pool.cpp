#include "base/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "base/log.h"

namespace velotrand::base {

struct WorkerPool::Queue {
  std::string name;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
};

WorkerPool::WorkerPool(std::string name, std::size_t threads) : queue_(std::make_unique<Queue>()) {
  queue_->name = std::move(name);
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([&queue = *queue_] { run(queue); });
}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::Post(std::function<void()> job) {
  {
    std::lock_guard lock(queue_->mu);
    if (queue_->stopping) return false;
    queue_->jobs.push_back(std::move(job));
  }
  queue_->cv.notify_one();
  return true;
}

void WorkerPool::Stop() {
  {
    std::lock_guard lock(queue_->mu);
    queue_->stopping = true;
  }
  queue_->cv.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void WorkerPool::run(Queue& queue) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(queue.mu);
      queue.cv.wait(lock, [&] { return queue.stopping || !queue.jobs.empty(); });
      if (queue.jobs.empty()) return;
      job = std::move(queue.jobs.front());
      queue.jobs.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      Logf("%v: una tarea falló: %v", queue.name, std::string(e.what()));
    } catch (...) {
      Logf("%v: una tarea falló", queue.name);
    }
  }
}

}  // namespace velotrand::base
