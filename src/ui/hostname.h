#pragma once

#include <string>

namespace velotrand::ui {

// The computer's name as the system reports it; "PC" when it cannot be read or is empty.
std::string hostname();

}  // namespace velotrand::ui
