/*
 * Assembles the local control server's handler and its early screen from one route table. Handler
 * settles the token first, fills the page with it, then builds a router that the screen and the
 * handler share. The screen tests the host, the asset key and the route's own check in that order;
 * the handler puts the host check outermost, then pageAssets, then the router. API rows name
 * member functions, which bind ties to this Server by pointer.
 */
#include "ui/server.h"

#include "ui/assets.h"
#include "ui/guards.h"
#include "ui/page_fill.h"
#include "ui/page_text.h"
#include "ui/query.h"
#include "ui/replies.h"
#include "ui/token.h"

namespace velotrand::ui {

// The page's API. Every route here is behind the token guard.
const std::vector<Server::ApiRoute>& Server::apiRoutes() {
  // Built once, on first use. The rows hold member pointers rather than bound endpoints, so the
  // table belongs to no one Server; routes() binds them.
  static const std::vector<ApiRoute> routes = {
      {"GET", "/api/state", &Server::state},
      {"POST", "/api/login", &Server::login},
      {"POST", "/api/link-code", &Server::linkCode},
      {"POST", "/api/unlink", &Server::unlink},
      {"POST", "/api/autostart", &Server::setAutostart},
      {"POST", "/api/history/clear", &Server::clearHistory},
      {"GET", "/api/history", &Server::history},
      {"GET", "/api/history/sessions", &Server::historySessions},
      {"GET", "/api/history.csv", &Server::historyCsv},
      {"POST", "/api/open", &Server::open},
      {"POST", "/api/pair", &Server::pair},
      {"POST", "/api/unpair", &Server::unpair},
      {"POST", "/api/settings", &Server::settings},
      {"POST", "/api/follow", &Server::follow},
      {"POST", "/api/test", &Server::test},
      {"POST", "/api/close", &Server::closeWindow},
      {"POST", "/api/update/check", &Server::updateCheck},
      {"POST", "/api/update/install", &Server::updateInstall},
      {"POST", "/api/report", &Server::supportReport},
  };
  return routes;
}

std::expected<net::ServerHandler, base::Error> Server::Handler() {
  // This comes before FillPage and routes(), which both use the token, so the page and the API
  // checks agree on it.
  if (token_.empty()) {
    auto made = NewToken();
    if (!made) return std::unexpected(made.error());
    token_ = std::move(*made);
  }
  pairing_ = std::make_unique<agent::PairingService>(Store, Agent, DefaultCloud, *Clock, Limits.pairing);
  auto page = FillPage(PageText(), token_, Key);
  if (!page) return std::unexpected(page.error());
  page_ = std::move(*page);
  auto router = std::make_shared<const Router>(routes());
  // The screen keeps its own copies of the key and port, so a change to those fields reaches it
  // only through another Handler call.
  screen_ = [router, key = Key, port = Port](const Request& head) -> std::optional<Reply> {
    std::optional<Reply> refusal = foreignHostRefusal(head, port);
    if (!refusal) refusal = assetKeyRefusal(key, head);
    // Paths under kAssetRoot skip the router, which compares whole paths and would answer 404 to
    // one without a row.
    if (!refusal && !PathOf(head.target).starts_with(kAssetRoot)) refusal = router->Screen(head);
    if (refusal) addPageSafety(*refusal);
    return refusal;
  };
  return hostCheck(
      pageAssets(Key, [router](const Request& request, const base::Context& ctx) { return (*router)(request, ctx); }),
      Port);
}

bool Server::Quick(const Request& head) {
  if (head.method != "GET" && head.method != "HEAD") return false;
  const std::string_view path = PathOf(head.target);
  // Only "peers=1" makes the report slow: "peers=0", no "peers" at all and a target that cannot be
  // parsed all count as quick, the last because the lookup then gives an empty string.
  if (path == "/api/state") return FirstQueryValue(head.target, "peers") != "1";
  return path == "/" || path == "/favicon.ico" || path.starts_with(kAssetRoot);
}

std::int64_t Server::nowNanoseconds() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock->Now().time_since_epoch()).count();
}

Endpoint Server::bind(Method method) {
  return [this, method](const Request& request, const base::Context& ctx) { return (this->*method)(request, ctx); };
}

// The page and its icon first (the page checks its key), the hand-off from a
// second start and the quit an installer asks for, then the API behind the page token.
std::vector<Route> Server::routes() {
  std::vector<Route> table = {
      {"GET", "/", bind(&Server::index), {}},
      {"GET",
       "/favicon.ico",
       [](const Request&, const base::Context&) {
         Reply empty;
         empty.status = 204;
         return empty;
       },
       {}},
      {"POST", "/show", bind(&Server::show), showCheck()},
      {"POST", "/quit", bind(&Server::quit), showCheck()},
  };
  for (const ApiRoute& api : apiRoutes()) {
    // Each API row gets its check here, so a row added to apiRoutes() is behind the token without
    // further work.
    table.push_back({api.method, api.path, bind(api.endpoint), tokenCheck(token_)});
  }
  return table;
}

}  // namespace velotrand::ui
