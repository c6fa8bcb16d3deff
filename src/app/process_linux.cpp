/*
 * Reads the arguments, blocks the quit signals, and polls for another process's end, since waitpid
 * serves only for child processes.
 */
#include <signal.h>

#include <cerrno>
#include <thread>

#include "app/process.h"

namespace velotrand::app {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void holdQuitRequests() {
  sigset_t quit;
  sigemptyset(&quit);
  // Threads started later inherit this mask, so a signal blocked here stays pending for whoever
  // waits for it.
  sigaddset(&quit, SIGINT);
  sigaddset(&quit, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &quit, nullptr);
}

bool waitForProcessEnd(std::uint32_t pid, std::chrono::milliseconds limit) {
  // kill with 0 addresses the caller's own process group and would find it running.
  if (pid == 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Signal 0 tests for the process without disturbing it. With a limit of 0 this test runs once.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EINTR) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace velotrand::app
