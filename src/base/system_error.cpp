/*
 * Puts the operation's name before the platform's message, with a numeric text as fallback.
 */
#include "base/system_error.h"

#include <string>

namespace velotrand::base {

// The cast prints negative codes as unsigned: -1 becomes 4294967295.
std::string UnknownSystemError(int code) { return "error del sistema " + std::to_string(static_cast<unsigned>(code)); }

Error SystemError(std::string_view operation, int code) {
  std::string text = SystemMessage(code);
  if (!operation.empty()) text = std::string(operation) + ": " + text;
  return Error(std::move(text));
}

}  // namespace velotrand::base
