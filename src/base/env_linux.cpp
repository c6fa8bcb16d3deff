#include <cstdlib>

#include "base/env.h"

namespace velotrand::base {

std::string GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

void SetEnv(std::string_view name, std::string_view value) {
  if (value.empty()) {
    ::unsetenv(std::string(name).c_str());
  } else {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
  }
}

}  // namespace velotrand::base
