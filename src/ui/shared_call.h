#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"

namespace velotrand::ui {

// One call at a time per key, for callers that each want a result made after
// they came: a caller takes the result of a call that ended after it came, or
// waits for the one running, and calls only when neither serves it.
template <class T>
class SharedCall {
 public:
  using Time = std::chrono::steady_clock::time_point;
  using Call = std::function<std::optional<T>()>;

  // The result for `key` for a caller that came at `came`. `call` runs on this
  // caller's thread when nothing serves it; it gives no result when its own
  // caller went away, and a caller that waited for it then calls itself. No
  // result when `ctx` ends first.
  std::optional<T> Run(const std::string& key, Time came, const base::Context& ctx, const Call& call) {
    std::unique_lock lock(mu_);
    for (;;) {
      if (const auto last = last_.find(key); last != last_.end() && last->second.endedAt >= came) {
        return last->second.result;
      }
      if (ctx.Done()) return std::nullopt;
      const auto running = running_.find(key);
      if (running == running_.end()) return lead(lock, key, call);
      if (!await(lock, running->second, ctx)) return std::nullopt;
    }
  }

  // How many callers wait for the running call of `key`.
  std::size_t Waiting(const std::string& key) const {
    std::lock_guard lock(mu_);
    const auto running = running_.find(key);
    return running == running_.end() ? 0 : running->second->waiting;
  }

 private:
  struct Flight {
    bool ended = false;
    std::size_t waiting = 0;
  };
  struct Ended {
    Time endedAt;
    T result;
  };

  std::optional<T> lead(std::unique_lock<std::mutex>& lock, const std::string& key, const Call& call) {
    auto flight = std::make_shared<Flight>();
    running_[key] = flight;
    lock.unlock();
    std::optional<T> result;
    try {
      result = call();
    } catch (...) {
      lock.lock();
      land(key, *flight, std::nullopt);
      throw;
    }
    lock.lock();
    land(key, *flight, result);
    return result;
  }

  void land(const std::string& key, Flight& flight, const std::optional<T>& result) {
    flight.ended = true;
    running_.erase(key);
    if (result) last_.insert_or_assign(key, Ended{std::chrono::steady_clock::now(), *result});
    cv_.notify_all();
  }

  // Waits for `flight` to end; false when `ctx` ended first.
  bool await(std::unique_lock<std::mutex>& lock, std::shared_ptr<Flight> flight, const base::Context& ctx) {
    ++flight->waiting;
    lock.unlock();
    base::Context::Subscription wake = ctx.OnDone([this] {
      std::lock_guard woken(mu_);
      cv_.notify_all();
    });
    lock.lock();
    cv_.wait(lock, [&] { return flight->ended || ctx.Done(); });
    --flight->waiting;
    const bool ended = flight->ended;
    lock.unlock();
    wake.Reset();  // without the lock, which the callback may be waiting for
    lock.lock();
    return ended;
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<Flight>> running_;
  std::map<std::string, Ended> last_;
};

}  // namespace velotrand::ui
