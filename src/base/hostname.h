#pragma once

#include <string>

namespace velotrand::base {

// The computer's name as the system reports it; "PC" when it cannot be read or is empty.
std::string Hostname();

}  // namespace velotrand::base
