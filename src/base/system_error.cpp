#include "base/system_error.h"

namespace velotrand::base {

Error SystemError(std::string_view operation, int code) {
  std::string text = SystemMessage(code);
  if (!operation.empty()) text = std::string(operation) + ": " + text;
  return Error(std::move(text));
}

}  // namespace velotrand::base
