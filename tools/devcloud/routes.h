#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "cloud.h"
#include "faults.h"
#include "http_types.h"

namespace velotrand::devcloud {

using Handler = std::function<Reply(const Request&)>;

struct Route {
  std::string_view method;
  std::string_view path;  // exact
  Handler handler;
};

// The cloud's REST API as the agent calls it.
std::vector<Route> RestRoutes(Cloud& cloud);
// Development operations under /dev/.
std::vector<Route> DevRoutes(Cloud& cloud);
// Fault injection under /dev/faults.
std::vector<Route> FaultRoutes(Cloud& cloud, Faults& faults);
// The phone simulator page.
std::vector<Route> PageRoutes();

// The answer for a result or its error: `ok` builds the success reply.
template <class T, class Ok>
Reply Answer(const std::expected<T, base::Error>& result, Ok ok) {
  if (!result) return ErrorReply(result.error());
  if constexpr (std::is_void_v<T>) {
    return ok();
  } else {
    return ok(*result);
  }
}

}  // namespace velotrand::devcloud
