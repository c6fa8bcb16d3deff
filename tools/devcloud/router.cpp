#include "router.h"

#include <exception>

#include "base/log.h"

namespace velotrand::devcloud {

Router::Router(Cloud& cloud, Faults& faults) {
  for (auto group : {RestRoutes(cloud), DevRoutes(cloud), FaultRoutes(cloud, faults), PageRoutes()}) {
    for (auto& route : group) routes_.push_back(std::move(route));
  }
}

Reply Router::Handle(const Request& request) const {
  bool pathKnown = false;
  for (const auto& route : routes_) {
    if (route.path != request.path) continue;
    pathKnown = true;
    if (route.method != request.method) continue;
    try {
      return route.handler(request);
    } catch (const std::exception& e) {
      base::Log("devcloud: " + request.method + " " + request.path + " falló: " + e.what());
      return ErrorReply(500, "internal", "Error interno de la nube de desarrollo.");
    }
  }
  if (pathKnown) return ErrorReply(405, "method_not_allowed", "Ese método no sirve para " + request.path + ".");
  return ErrorReply(404, "not_found", "No existe la dirección " + request.path + ".");
}

}  // namespace velotrand::devcloud
