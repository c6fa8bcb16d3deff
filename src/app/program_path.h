#pragma once

#include <string>

namespace velotrand::app {

// The absolute path of the running program file as UTF-8; empty when it cannot be found.
std::string programPath();

}  // namespace velotrand::app
