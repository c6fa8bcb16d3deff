#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

namespace velotrand::base {

namespace detail {
struct ContextState;
// How many deadlines wait on the timer: a context that ended early holds none.
std::size_t PendingDeadlines();
// Ends the thread that ends contexts at their deadlines and joins it; the next
// deadline starts it again.
void StopDeadlineTimer();
}  // namespace detail

using SteadyTime = std::chrono::steady_clock::time_point;
using CancelFunc = std::function<void()>;

const Error& ErrCanceled();
const Error& ErrDeadlineExceeded();

// Carries cancellation and a deadline to every call that can wait. A default
// Context never ends. Derived contexts end when their parent ends, when their
// cancel function is called, or at their deadline, whichever comes first.
class Context {
 public:
  Context() = default;

  bool Done() const;
  // Why the context ended (ErrCanceled or ErrDeadlineExceeded); empty while it runs.
  std::optional<Error> Err() const;
  std::optional<SteadyTime> Deadline() const;

  // Blocks until the context ends or `timeout` passes; true when it ended.
  bool WaitFor(std::chrono::steady_clock::duration timeout) const;
  void Wait() const;

  // Keeps a callback registered while it lives; destroying it unregisters the
  // callback and, when the callback is running on another thread, waits for it.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();
    void Reset();

   private:
    friend class Context;
    Subscription(std::weak_ptr<detail::ContextState> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    std::weak_ptr<detail::ContextState> state_;
    std::uint64_t id_ = 0;
  };

  // Runs `fn` once when the context ends, at once (on this thread) when it already has.
  [[nodiscard]] Subscription OnDone(std::function<void()> fn) const;

  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline);

 private:
  explicit Context(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}
  static std::pair<Context, CancelFunc> derive(const Context& parent, std::optional<SteadyTime> deadline);
  std::shared_ptr<detail::ContextState> state_;
};

// Code with a time limit takes a TimeLimit (base/time_limit.h), which cancels on every
// path; until cancelled, a context and each copy of it keep their deadline on the timer.
[[nodiscard]] std::pair<Context, CancelFunc> WithCancel(const Context& parent);
[[nodiscard]] std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline);
[[nodiscard]] std::pair<Context, CancelFunc> WithTimeout(const Context& parent,
                                                         std::chrono::steady_clock::duration timeout);

// Sleeps for `d` unless the context ends first; true when the whole time passed.
bool SleepFor(const Context& ctx, std::chrono::steady_clock::duration d);

}  // namespace velotrand::base
