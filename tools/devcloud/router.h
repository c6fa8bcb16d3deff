#pragma once

#include <string>
#include <vector>

#include "cloud.h"
#include "faults.h"
#include "http_types.h"
#include "routes.h"

namespace velotrand::devcloud {

// Picks the route for a request by exact path and method. Unknown paths get a
// 404 and wrong methods a 405, both with the error body; a route that throws
// gets a 500 with the error body. GET /agente/<path> serves the file <path> of
// the downloads folder, when there is one.
class Router {
 public:
  Router(Cloud& cloud, Faults& faults, std::string downloads = "");
  Reply Handle(const Request& request) const;

 private:
  Reply download(const Request& request) const;

  std::vector<Route> routes_;
  std::string downloads_;
};

}  // namespace velotrand::devcloud
