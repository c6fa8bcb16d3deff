/*
 * Fills the buffer from getrandom in a loop, since one call may deliver fewer bytes than asked or
 * be interrupted by a signal before delivering any.
 */
#include <sys/random.h>

#include <cerrno>

#include "base/random.h"
#include "base/system_error.h"

namespace velotrand::base {

std::expected<void, Error> RandomBytes(std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SystemError("getrandom", errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace velotrand::base
