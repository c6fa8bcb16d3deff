/*
 * Gives sessions 1 to 999 a port each, so their agents can listen side by side, and builds the
 * loopback address.
 */
#include "app/port.h"

namespace velotrand::app {

int ChoosePort(int option, std::uint32_t sessionID) {
  if (option != 0) return option;
  // Session 2 gets 47832; sessions 0 and 1000 fall through to 47831, which session 1 also gets.
  if (sessionID >= 1 && sessionID <= 999) return kBasePort + static_cast<int>(sessionID);
  return kBasePort + 1;
}

std::string localURL(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace velotrand::app
