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

bool singleInstance(int port) {
  const int fd = ::open(lockPath(port).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  // Never closed: the lock is held as long as the process lives.
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

}  // namespace velotrand::app
