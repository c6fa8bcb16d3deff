#include <signal.h>

#include "app/process.h"

namespace velotrand::app {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void holdQuitRequests() {
  sigset_t quit;
  sigemptyset(&quit);
  sigaddset(&quit, SIGINT);
  sigaddset(&quit, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &quit, nullptr);
}

}  // namespace velotrand::app
