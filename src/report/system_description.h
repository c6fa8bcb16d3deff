#pragma once

#include <string>

namespace velotrand::report {

// The operating system as support reads it: its name, version and build
// (Windows: "Windows 10.0 (compilación 19045)"; Linux: the distribution's
// name and the kernel's uname).
std::string SystemDescription();

}  // namespace velotrand::report
