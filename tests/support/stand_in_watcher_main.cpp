// A stand-in panel for program-level tests: serves org.kde.StatusNotifierWatcher on
// the session bus and prints every item that registers, one a line, until killed.

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "support/session_bus_linux.h"

int main() {
  try {
    velotrand::testing::StandInWatcher watcher;
    std::size_t printed = 0;
    for (;;) {
      const auto items = watcher.Items();
      for (; printed < items.size(); ++printed) std::printf("%s\n", items[printed].c_str());
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stand-in watcher: %s\n", e.what());
    return 1;
  }
}
