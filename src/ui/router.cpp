/*
 * Turns a request into a reply through one lookup, find, which both public calls share, so early
 * screening and later dispatch agree on 404 and 405. Screen stops after the route's check and
 * needs only the head; operator() runs that check again before the endpoint, so it does not rely
 * on Screen having run.
 */
#include "ui/router.h"

#include <algorithm>

#include "ui/replies.h"

namespace velotrand::ui {

namespace {

bool answers(const Route& route, std::string_view method) {
  return route.method == method || (method == "HEAD" && route.method == "GET");
}

// GET and POST routes on one path give "GET, HEAD, POST": HEAD joins because answers lets a GET
// route take it.
std::string allowedMethods(const std::vector<const Route*>& routes) {
  std::vector<std::string> methods;
  for (const Route* route : routes) {
    methods.push_back(route->method);
    if (route->method == "GET") methods.emplace_back("HEAD");
  }
  // unique drops only neighbouring duplicates, so equal methods must first be brought together.
  std::ranges::sort(methods);
  const auto [first, last] = std::ranges::unique(methods);
  methods.erase(first, last);
  std::string allow;
  for (const auto& method : methods) allow += (allow.empty() ? "" : ", ") + method;
  return allow;
}

}  // namespace

// Without a "?" find gives npos, and substr then keeps the whole target.
std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

std::expected<const Route*, Reply> Router::find(const Request& head) const {
  const std::string_view path = PathOf(head.target);
  std::vector<const Route*> samePath;
  for (const Route& route : routes_) {
    if (route.path != path) continue;
    if (answers(route, head.method)) return &route;
    // The path fits but the method does not; a later route may still take it, so the search goes
    // on.
    samePath.push_back(&route);
  }
  if (samePath.empty()) return std::unexpected(plainText(404, "404 page not found"));
  Reply reply = plainText(405, "Method Not Allowed");
  reply.SetHeader("Allow", allowedMethods(samePath));
  return std::unexpected(std::move(reply));
}

std::optional<Reply> Router::Screen(const Request& head) const {
  auto route = find(head);
  if (!route) return std::move(route.error());
  if ((*route)->check) return (*route)->check(head);
  return std::nullopt;
}

Reply Router::operator()(const Request& request, const base::Context& ctx) const {
  auto route = find(request);
  if (!route) return std::move(route.error());
  if ((*route)->check) {
    if (auto refusal = (*route)->check(request)) return std::move(*refusal);
  }
  return (*route)->endpoint(request, ctx);
}

}  // namespace velotrand::ui
