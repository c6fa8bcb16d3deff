#include "base/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>

#include "base/log.h"

namespace velotrand::base {

struct WorkerPool::worker {
  std::thread thread;
  bool ended = false;  // its loop has returned; the thread only needs joining
};

struct WorkerPool::Queue {
  std::string name;
  std::size_t maxThreads = 1;
  std::chrono::milliseconds idleLimit{};
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  std::list<worker> workers;  // stable addresses: each thread refers to its own entry
  std::size_t idle = 0;       // threads waiting for a job
  bool stopping = false;

  // Under mu: the threads whose loops have returned, taken out to be joined.
  std::list<worker> takeEnded() {
    std::list<worker> ended;
    for (auto at = workers.begin(); at != workers.end();) {
      const auto next = std::next(at);
      if (at->ended) ended.splice(ended.end(), workers, at);
      at = next;
    }
    return ended;
  }
};

WorkerPool::WorkerPool(std::string name, std::size_t maxThreads, std::chrono::milliseconds idleLimit)
    : queue_(std::make_unique<Queue>()) {
  queue_->name = std::move(name);
  queue_->maxThreads = std::max<std::size_t>(1, maxThreads);
  queue_->idleLimit = idleLimit;
}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::Post(std::function<void()> job) {
  std::list<worker> ended;
  {
    std::lock_guard lock(queue_->mu);
    if (queue_->stopping) return false;
    queue_->jobs.push_back(std::move(job));
    ended = queue_->takeEnded();
    if (queue_->idle < queue_->jobs.size() && queue_->workers.size() < queue_->maxThreads) {
      worker& started = queue_->workers.emplace_back();
      started.thread = std::thread([&queue = *queue_, &started] { run(queue, started); });
    }
  }
  queue_->cv.notify_one();
  for (worker& w : ended) w.thread.join();
  return true;
}

void WorkerPool::Stop() {
  std::list<worker> all;
  {
    std::lock_guard lock(queue_->mu);
    queue_->stopping = true;
  }
  queue_->cv.notify_all();
  // The threads run out the jobs posted before; none starts any more.
  {
    std::lock_guard lock(queue_->mu);
    all.splice(all.end(), queue_->workers);
  }
  for (worker& w : all) {
    if (w.thread.joinable()) w.thread.join();
  }
}

std::size_t WorkerPool::Threads() {
  std::lock_guard lock(queue_->mu);
  return static_cast<std::size_t>(std::ranges::count(queue_->workers, false, &worker::ended));
}

void WorkerPool::run(Queue& queue, worker& self) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(queue.mu);
      ++queue.idle;
      const bool ready =
          queue.cv.wait_for(lock, queue.idleLimit, [&] { return queue.stopping || !queue.jobs.empty(); });
      --queue.idle;
      if (!ready || queue.jobs.empty()) {
        // Idle too long, or stopping with nothing left: the next Post or Stop joins it.
        self.ended = true;
        return;
      }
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
