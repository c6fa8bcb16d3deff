#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/http_types.h"

namespace velotrand::ui {

struct Route {
  std::string method;
  std::string path;  // compared exactly with the target's path
  Endpoint endpoint;
  Check check;  // runs before the endpoint (and before the body is read); empty lets every request through
};

// Dispatches by method and exact path. A GET route also answers HEAD. A path
// without a route gets 404; a path whose routes take other methods gets 405
// with those methods in "Allow". The route's check runs first.
class Router {
 public:
  explicit Router(std::vector<Route> routes) : routes_(std::move(routes)) {}
  Reply operator()(const Request& request, const base::Context& ctx) const;
  // The reply that ends a request before its body: no route, wrong method or a failed check.
  std::optional<Reply> Screen(const Request& head) const;

 private:
  // The route for the request, or the reply for a path or method without one.
  std::expected<const Route*, Reply> find(const Request& head) const;

  std::vector<Route> routes_;
};

// The path of a request target: everything before "?".
std::string_view PathOf(std::string_view target);

}  // namespace velotrand::ui
