#include <signal.h>

#include "app/process.h"

namespace velotrand::app {

namespace {

sigset_t quitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void holdQuitRequests() {
  const sigset_t set = quitSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void waitForQuitRequest() {
  const sigset_t set = quitSignals();
  int signal = 0;
  ::sigwait(&set, &signal);
}

}  // namespace velotrand::app
