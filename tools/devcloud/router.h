#pragma once

#include <vector>

#include "cloud.h"
#include "faults.h"
#include "http_types.h"
#include "routes.h"

namespace velotrand::devcloud {

// Picks the route for a request by exact path and method. Unknown paths get a
// 404 and wrong methods a 405, both with the error body; a route that throws
// gets a 500 with the error body.
class Router {
 public:
  Router(Cloud& cloud, Faults& faults);
  Reply Handle(const Request& request) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace velotrand::devcloud
