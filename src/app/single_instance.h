#pragma once

#include <cstdint>
#include <optional>

namespace velotrand::app {

// What this process holds while it is the agent of its session and port; letting it
// go lets another process take its place.
class InstanceLock {
 public:
  explicit InstanceLock(std::intptr_t held) : held_(held) {}
  InstanceLock(InstanceLock&& other) noexcept : held_(other.held_) { other.held_ = kNothing; }
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

  static constexpr std::intptr_t kNothing = -1;

 private:
  std::intptr_t held_;  // the platform's lock; kNothing when it could not be taken
};

// The lock of this session and `port` when this process may go on as their agent;
// nothing when another process of the session already holds it. A failure to tell
// lets the process go on.
std::optional<InstanceLock> singleInstance(int port);

}  // namespace velotrand::app
