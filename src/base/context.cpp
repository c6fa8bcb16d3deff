/*
 * Implements contexts that end once, by cancellation, deadline or their parent's end, and tell
 * waiters and callbacks. derive creates the shared state, puts its own deadline on a process-wide
 * timer and subscribes it to the parent. All three causes lead to ContextState::end, which records
 * the first reason, wakes waiters and runs the callbacks on the calling thread. Timer and
 * callbacks hold weak references, so neither keeps a context alive. Callbacks run with no lock of
 * this file held.
 */
#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/service_thread.h"

namespace velotrand::base {

namespace detail {

struct ContextState;

// Takes `state`'s deadline off the timer, so that a context ended before its
// deadline is not kept until then.
void unscheduleDeadline(SteadyTime when, const std::weak_ptr<ContextState>& state);

struct ContextState : std::enable_shared_from_this<ContextState> {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Error> err;
  // Set in derive before the state is shared and not changed later, so it is read without mu.
  std::optional<SteadyTime> deadline;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  // Starts at 1, as id 0 means no subscription and, in runningId, no running callback.
  std::uint64_t nextId = 1;
  std::uint64_t runningId = 0;
  // Lets a callback drop its own subscription without waiting for itself.
  std::thread::id runningThread;
  Context::Subscription parentLink;
  bool onTimer = false;  // its deadline waits on the timer (guarded by mu)

  ~ContextState() {
    // The weak pointer has expired by now, but it still identifies its owner, which is what
    // Unschedule compares.
    if (onTimer) unscheduleDeadline(*deadline, weak_from_this());
  }

  void end(const Error& reason) {
    bool timed = false;
    {
      std::lock_guard lock(mu);
      // The first reason stays; later calls change nothing and run no callbacks.
      if (err) return;
      err = reason;
      // Hands the removal to this call, so the destructor does not repeat it.
      timed = std::exchange(onTimer, false);
    }
    // Done after mu is released, so the timer's lock is not taken under it.
    if (timed) unscheduleDeadline(*deadline, weak_from_this());
    cv.notify_all();
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu);
        if (callbacks.empty()) {
          runningId = 0;
          break;
        }
        auto first = callbacks.begin();
        runningId = first->first;
        runningThread = std::this_thread::get_id();
        // Moved out so that it runs unlocked and may use this context. It is destroyed before
        // runningId changes, so a waiting Reset also outlasts its captures.
        fn = std::move(first->second);
        callbacks.erase(first);
      }
      // runningId has moved on, which frees a Reset waiting for the previous callback.
      cv.notify_all();
      fn();
    }
    cv.notify_all();
    // When the parent's callback led here, this runs on the parent's running thread, and Reset
    // returns without waiting.
    parentLink.Reset();
  }
};

namespace {

// Ends contexts at their deadlines, from one thread that the first deadline starts.
class DeadlineTimer {
 public:
  static DeadlineTimer& Instance() {
    // Never destroyed, as a context may end or go during static destruction; only
    // its thread ends at exit, after which deadlines no longer start one.
    static DeadlineTimer* const timer = new DeadlineTimer();
    static const struct StopAtExit {
      ~StopAtExit() { timer->Stop(true); }
    } stopAtExit;
    return *timer;
  }

  void Schedule(SteadyTime when, std::weak_ptr<ContextState> state) {
    {
      std::lock_guard lock(mu_);
      due_.emplace(when, std::move(state));
      thread_.Start([this] { run(); });
    }
    // The new deadline may be earlier than the one being waited for.
    cv_.notify_one();
  }

  // Drops the entry of `state` at `when`, and any other entry there whose context is
  // gone. Compares owners only: taking a reference here could end a context (and
  // run its destructor) under the lock.
  void Unschedule(SteadyTime when, const std::weak_ptr<ContextState>& state) {
    std::lock_guard lock(mu_);
    auto [first, last] = due_.equal_range(when);
    while (first != last) {
      const std::weak_ptr<ContextState>& held = first->second;
      // Neither ordered before the other means the same owner, even when both have expired.
      const bool same = !held.owner_before(state) && !state.owner_before(held);
      first = same || held.expired() ? due_.erase(first) : std::next(first);
    }
  }

  std::size_t Pending() {
    std::lock_guard lock(mu_);
    return due_.size();
  }

  // Unless `forGood`, the next deadline starts the thread again.
  void Stop(bool forGood) { thread_.Stop(forGood); }

 private:
  void run() {
    std::unique_lock lock(mu_);
    while (thread_.Current()) {
      if (due_.empty()) {
        cv_.wait(lock);
        continue;
      }
      const auto first = due_.begin();
      if (const SteadyTime when = first->first; when > std::chrono::steady_clock::now()) {
        cv_.wait_until(lock, when);  // a copy: the entry may be dropped meanwhile
        // Starts over after each wait, as the earliest entry may have changed or gone.
        continue;
      }
      std::weak_ptr<ContextState> weak = std::move(first->second);
      due_.erase(first);
      // end runs callbacks, and these may schedule or drop deadlines, which takes mu_ again.
      lock.unlock();
      if (auto state = weak.lock()) state->end(ErrDeadlineExceeded());
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<SteadyTime, std::weak_ptr<ContextState>> due_;
  ServiceThread thread_{mu_, cv_};
};

}  // namespace

void unscheduleDeadline(SteadyTime when, const std::weak_ptr<ContextState>& state) {
  DeadlineTimer::Instance().Unschedule(when, state);
}

std::size_t PendingDeadlines() { return DeadlineTimer::Instance().Pending(); }

void StopDeadlineTimer() { DeadlineTimer::Instance().Stop(false); }

}  // namespace detail

const Error& ErrCanceled() {
  static const Error err = Error::Sentinel("context canceled");
  return err;
}

const Error& ErrDeadlineExceeded() {
  static const Error err = Error::Sentinel("context deadline exceeded");
  return err;
}

bool Context::Done() const { return Err().has_value(); }

std::optional<Error> Context::Err() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<SteadyTime> Context::Deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;
}

bool Context::WaitFor(std::chrono::steady_clock::duration timeout) const {
  // Without a state nothing can end the context, so the full time passes.
  if (!state_) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->err.has_value(); });
}

// Without a state this does not return.
void Context::Wait() const {
  if (!state_) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->err.has_value(); });
}

Context::Subscription Context::OnDone(std::function<void()> fn) const {
  if (!state_) return {};
  {
    std::lock_guard lock(state_->mu);
    // end sets err under the same lock, so a callback is either stored before the callbacks are
    // run or called here on the caller's thread, not lost or run twice.
    if (!state_->err) {
      const std::uint64_t id = state_->nextId++;
      state_->callbacks.emplace(id, std::move(fn));
      return Subscription(state_, id);
    }
  }
  fn();
  return {};
}

Context::Subscription::Subscription(Subscription&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

Context::Subscription& Context::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // Gives up the old registration first, which may wait for its callback.
    Reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Context::Subscription::~Subscription() { Reset(); }

// After this the callback will not start, and a run on another thread has finished. The caller
// must therefore not hold a lock that the callback needs, or both would wait forever.
void Context::Subscription::Reset() {
  const std::uint64_t id = std::exchange(id_, 0);
  auto state = state_.lock();
  state_.reset();
  if (!state || id == 0) return;
  std::unique_lock lock(state->mu);
  if (state->callbacks.erase(id) > 0) return;
  if (state->runningThread == std::this_thread::get_id()) return;
  state->cv.wait(lock, [&] { return state->runningId != id; });
}

// A deadline is on the timer before anything can end the context, so that whatever
// ends it takes the deadline off again.
std::pair<Context, CancelFunc> Context::derive(const Context& parent, std::optional<SteadyTime> deadline) {
  auto state = std::make_shared<detail::ContextState>();
  if (deadline) {
    state->deadline = deadline;
    if (*deadline <= std::chrono::steady_clock::now()) {
      state->end(ErrDeadlineExceeded());
    } else {
      state->onTimer = true;
      detail::DeadlineTimer::Instance().Schedule(*deadline, state);
    }
  } else if (parent.state_) {
    // For reporting only: the parent's end will end this context, so no timer entry is needed.
    state->deadline = parent.state_->deadline;
  }
  std::weak_ptr<detail::ContextState> weak = state;
  // Called at once if the parent has already ended. A strong reference to the parent would make it
  // own itself through its own callback.
  auto link = parent.OnDone([weak, parentState = std::weak_ptr(parent.state_)] {
    auto s = weak.lock();
    auto p = parentState.lock();
    if (!s || !p) return;
    std::optional<Error> reason;
    {
      std::lock_guard lock(p->mu);
      reason = p->err;
    }
    if (reason) s->end(*reason);
  });
  {
    std::lock_guard lock(state->mu);
    // If the context has ended, end may already have reset parentLink, so the link is left to be
    // dropped on return.
    if (!state->err) state->parentLink = std::move(link);
  }
  CancelFunc cancel = [weak] {
    // Does nothing once the context is gone or has ended.
    if (auto s = weak.lock()) s->end(ErrCanceled());
  };
  return {Context(std::move(state)), std::move(cancel)};
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) { return Context::derive(parent, std::nullopt); }

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline) {
  // A parent due in 2 s ends the child before a limit of 5 s could, so the child just inherits the
  // 2 s.
  if (auto inherited = parent.Deadline(); inherited && *inherited <= deadline) return WithCancel(parent);
  return Context::derive(parent, deadline);
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::steady_clock::duration timeout) {
  return WithDeadline(parent, std::chrono::steady_clock::now() + timeout);
}

// True when the whole time passed, false when the context ended first.
bool SleepFor(const Context& ctx, std::chrono::steady_clock::duration d) { return !ctx.WaitFor(d); }

}  // namespace velotrand::base
