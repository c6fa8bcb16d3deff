/*
 * Dispatches a request by scanning a flat table built once in the constructor, and falls back to
 * files from the downloads folder. Handle changes no member, so the table stays as the constructor
 * left it.
 */
#include "router.h"

#include <exception>

#include "base/file_io.h"
#include "base/log.h"

namespace velotrand::devcloud {

namespace {

constexpr std::string_view kDownloads = "/agente/";

// Letters, digits, '.', '_', '-' and '/' between names; no name starts with a dot.
bool plainPath(std::string_view path) {
  // Refusing a leading slash and names that start with a dot keeps the path inside the folder:
  // "a/../b" fails on "/.", while "a/b-1.2.zip" passes.
  if (path.empty() || path.front() == '/' || path.find("/.") != std::string_view::npos || path.front() == '.') {
    return false;
  }
  for (const char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-' || c == '/';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

Router::Router(Cloud& cloud, Faults& faults, std::string downloads) : downloads_(std::move(downloads)) {
  // On a duplicate path and method the earlier group wins, because Handle returns at the first
  // match.
  for (auto group : {RestRoutes(cloud), DevRoutes(cloud), FaultRoutes(cloud, faults), PageRoutes()}) {
    for (auto& route : group) routes_.push_back(std::move(route));
  }
}

Reply Router::Handle(const Request& request) const {
  bool pathKnown = false;
  for (const auto& route : routes_) {
    if (route.path != request.path) continue;
    pathKnown = true;
    // Keeps looking, since one path can have several entries, as GET and PUT of
    // /v1/devices/me/config do.
    if (route.method != request.method) continue;
    try {
      return route.handler(request);
    } catch (const std::exception& e) {
      base::Log("devcloud: " + request.method + " " + request.path + " falló: " + e.what());
      return ErrorReply(500, "internal", "Error interno de la nube de desarrollo.");
    }
  }
  if (!pathKnown && request.method == "GET" && request.path.starts_with(kDownloads)) return download(request);
  if (pathKnown) return ErrorReply(405, "method_not_allowed", "Ese método no sirve para " + request.path + ".");
  return ErrorReply(404, "not_found", "No existe la dirección " + request.path + ".");
}

Reply Router::download(const Request& request) const {
  // For "/agente/x/y.zip" this leaves "x/y.zip".
  const std::string_view path = std::string_view(request.path).substr(kDownloads.size());
  if (!downloads_.empty() && plainPath(path)) {
    if (auto file = base::ReadFile(base::PathFromUtf8(downloads_) / base::PathFromUtf8(path))) {
      return Reply{200, "application/octet-stream", std::move(*file)};
    }
  }
  return ErrorReply(404, "not_found", "No existe la dirección " + request.path + ".");
}

}  // namespace velotrand::devcloud
