#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/single_instance.h"
#include "base/env.h"

namespace velotrand::app {

namespace {

std::string lockPath(int port) {
  const std::string runtime = base::GetEnv("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime + "/velotrand-" + std::to_string(port) + ".lock";
  return "/tmp/velotrand-" + std::to_string(::getuid()) + "-" + std::to_string(port) + ".lock";
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (held_ != kNothing) ::close(static_cast<int>(held_));
}

std::optional<InstanceLock> singleInstance(int port) {
  const int fd = ::open(lockPath(port).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return InstanceLock(InstanceLock::kNothing);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLock(fd);
  const bool taken = errno == EWOULDBLOCK;
  ::close(fd);
  if (taken) return std::nullopt;
  return InstanceLock(InstanceLock::kNothing);
}

}  // namespace velotrand::app
