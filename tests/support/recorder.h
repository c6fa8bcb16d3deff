#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace velotrand::testing {

// Collects what callbacks on other threads report, and waits for it.
template <class T>
class Recorder {
 public:
  void Add(T item) {
    {
      std::lock_guard lock(mu_);
      items_.push_back(std::move(item));
    }
    changed_.notify_all();
  }
  void Clear() {
    std::lock_guard lock(mu_);
    items_.clear();
  }
  std::vector<T> Items() const {
    std::lock_guard lock(mu_);
    return items_;
  }
  // Waits (at most `limit`) until `done` holds for the items; returns whether it did.
  bool WaitFor(const std::function<bool(const std::vector<T>&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return done(items_); });
  }
  bool WaitForCount(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return WaitFor([count](const std::vector<T>& items) { return items.size() >= count; }, limit);
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<T> items_;
};

}  // namespace velotrand::testing
