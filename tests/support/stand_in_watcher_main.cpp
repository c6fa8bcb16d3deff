// A stand-in panel for program-level tests: serves org.kde.StatusNotifierWatcher on
// the session bus and prints every item that registers, one a line, until killed.

#include <cstdio>
#include <exception>

#include "support/session_bus_linux.h"

int main() {
  try {
    velotrand::testing::StandInWatcher watcher;
    std::size_t printed = 0;
    for (;;) {
      const auto items = watcher.ItemsPast(printed);
      for (; printed < items.size(); ++printed) std::printf("%s\n", items[printed].c_str());
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stand-in watcher: %s\n", e.what());
    return 1;
  }
}
