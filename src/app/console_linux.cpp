/*
 * Writes the text to standard error by its length and flushes it at once.
 */
#include <cstdio>

#include "app/console.h"

namespace velotrand::app {

void printToConsole(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace velotrand::app
