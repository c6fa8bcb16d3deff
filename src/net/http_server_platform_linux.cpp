/*
 * Linux socket settings for the server: address reuse is on, and sockets are closed on exec.
 */
#include "net/http_server_platform.h"

#include <fcntl.h>

namespace velotrand::net {

bool ReuseListenAddress() { return true; }

void KeepFromChildProcesses(std::uintptr_t handle) {
  const int fd = static_cast<int>(handle);
  const int flags = ::fcntl(fd, F_GETFD);
  // Adds to the flags already set; if they could not be read, nothing is changed.
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace velotrand::net
