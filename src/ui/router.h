#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/http_types.h"

namespace velotrand::ui {

struct Route {
  std::string method;
  std::string path;  // compared exactly with the target's path
  Endpoint endpoint;
};

// Dispatches by method and exact path. A GET route also answers HEAD. A path
// without a route gets 404; a path whose routes take other methods gets 405
// with those methods in "Allow".
class Router {
 public:
  explicit Router(std::vector<Route> routes) : routes_(std::move(routes)) {}
  Reply operator()(const Request& request, const base::Context& ctx) const;

 private:
  std::vector<Route> routes_;
};

// The path of a request target: everything before "?".
std::string_view PathOf(std::string_view target);

}  // namespace velotrand::ui
