#pragma once

#include <string>
#include <vector>

namespace velotrand::app {

// The whole life of the program after its arguments are read; returns the exit code.
int Run(const std::vector<std::string>& args);

}  // namespace velotrand::app
