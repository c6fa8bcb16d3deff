#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "typer/typer.h"
#include "window/foreground.h"

namespace velotrand::testing {

// A desktop for the delivery engine: a foreground window the test moves, and
// a typer that writes into whichever window has the focus. It behaves like the
// real typer: with a delay it runs the check before each key.
class FakeDesktop {
 public:
  window::Foreground Current() const {
    std::lock_guard lock(mu_);
    return focused_;
  }
  void Focus(window::Foreground fg) {
    std::lock_guard lock(mu_);
    focused_ = std::move(fg);
  }
  // Text typed so far, with "⏎" for Enter, "⇥" for Tab and "^]" for Ctrl+].
  std::string Typed() const {
    std::lock_guard lock(mu_);
    return typed_;
  }
  std::vector<std::string> Values() const {
    std::lock_guard lock(mu_);
    return values_;
  }
  // Whether the keys of the last Send were planned for the target's layout ("keys" mode).
  bool LastSendViaLayout() const {
    std::lock_guard lock(mu_);
    return viaLayout_;
  }
  // Runs after each key while typing.
  void AfterEachKey(std::function<void(std::size_t)> hook) { afterKey_ = std::move(hook); }
  // The next Send waits until Release is called.
  void HoldNextSend() {
    std::lock_guard lock(mu_);
    hold_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      hold_ = false;
    }
    released_.notify_all();
  }
  // Waits until a Send is being held.
  void WaitUntilHeld() {
    std::unique_lock lock(mu_);
    released_.wait(lock, [&] { return holding_; });
  }
  void FailWith(std::string text) { failure_ = std::move(text); }

  std::shared_ptr<typer::Typer> Typer();
  window::Probe Probe() {
    return [this] { return Current(); };
  }

  std::expected<void, base::Error> Send(const std::vector<typer::Key>& keys, std::chrono::milliseconds delay,
                                        const typer::Check& check);

 private:
  void type(const typer::Key& key);

  mutable std::mutex mu_;
  std::condition_variable released_;
  window::Foreground focused_;
  std::string typed_;
  std::vector<std::string> values_;
  std::function<void(std::size_t)> afterKey_;
  std::string failure_;
  bool viaLayout_ = false;
  bool hold_ = false;
  bool holding_ = false;
};

}  // namespace velotrand::testing
