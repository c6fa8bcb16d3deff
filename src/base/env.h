#pragma once

#include <string>
#include <string_view>

namespace velotrand::base {

// The value of an environment variable as UTF-8; empty when it is not set.
std::string GetEnv(std::string_view name);

// Sets (or, with an empty value, removes) an environment variable of this process.
void SetEnv(std::string_view name, std::string_view value);

}  // namespace velotrand::base
