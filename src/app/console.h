#pragma once

#include <string>

namespace velotrand::app {

// Prints `text` for whoever started the program from a console: on standard
// error, which for a windowed program is first joined to the console of the
// process that started it, when there is one. Without either, nothing is shown.
void printToConsole(const std::string& text);

}  // namespace velotrand::app
