/*
 * Turns SIGINT and SIGTERM into a blocking wait that Stop can end, by polling a signalfd and an
 * eventfd together.
 */
#include "gui/quit_signals_linux.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace velotrand::gui {

quitSignals::quitSignals() {
  sigset_t quit;
  sigemptyset(&quit);
  sigaddset(&quit, SIGINT);
  sigaddset(&quit, SIGTERM);
  signals_ = ::signalfd(-1, &quit, SFD_CLOEXEC);
  stop_ = ::eventfd(0, EFD_CLOEXEC);
}

quitSignals::~quitSignals() {
  if (signals_ >= 0) ::close(signals_);
  if (stop_ >= 0) ::close(stop_);
}

bool quitSignals::Wait() {
  pollfd fds[] = {{stop_, POLLIN, 0}, {signals_, POLLIN, 0}};
  for (;;) {
    // Without a signalfd only the first entry, the stop descriptor, is polled.
    if (::poll(fds, signals_ >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Stop wins over a pending signal. Nothing reads the eventfd, so it stays readable and ends
    // later waits too.
    if (fds[0].revents != 0) return false;
    signalfd_siginfo info{};
    if (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) return true;
  }
}

void quitSignals::Stop() {
  const std::uint64_t one = 1;
  (void)!::write(stop_, &one, sizeof one);
}

}  // namespace velotrand::gui
