#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velotrand::app {

// What this process holds while it is the one agent of a session and port, or of a data
// folder; letting it go lets another process take its place.
class InstanceLock {
 public:
  // `file`, when given, is removed as the lock goes, while it is still held.
  explicit InstanceLock(std::intptr_t held, std::filesystem::path file = {}) : held_(held), file_(std::move(file)) {}
  InstanceLock(InstanceLock&& other) noexcept : held_(other.held_), file_(std::move(other.file_)) {
    other.held_ = kNothing;
    other.file_.clear();
  }
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

  static constexpr std::intptr_t kNothing = -1;

 private:
  std::intptr_t held_;  // the platform's lock; kNothing when it could not be taken
  std::filesystem::path file_;
};

// The lock of this session and `port` when this process may go on as their agent;
// nothing when another process of the session already holds it. A failure to tell
// lets the process go on.
std::optional<InstanceLock> singleInstance(int port);

// The lock of the data folder `dir` when no other agent works on it, whatever its
// session or port; nothing when another one holds it. A failure to tell lets the
// process go on. The lock ends with the process, also when it crashes.
std::optional<InstanceLock> dataFolderLock(const std::filesystem::path& dir);

}  // namespace velotrand::app
