#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "base/error.h"
#include "config/store.h"
#include "net/http_server.h"
#include "ui/connect_link.h"
#include "ui/http_types.h"
#include "ui/locked_text.h"
#include "ui/page_template.h"
#include "ui/router.h"

namespace velotrand::ui {

inline constexpr char kPagePolicy[] =
    "default-src 'self'; img-src 'self' data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'";
// Sent instead of the page when the key in its address is wrong (189 bytes).
inline constexpr char kPageRefusal[] =
    "<!doctype html><meta charset=\"utf-8\"><title>Velotrand</title><body style=\"font-family:system-ui;padding:40px\">"
    "Abra Velotrand desde su acceso directo o desde el ícono junto al reloj.</body>";

// The local control server: what start-up gives it, and its own state. One
// per process; every request's handler shares it.
struct Server {
  std::shared_ptr<config::Store> Store;
  std::shared_ptr<agent::Agent> Agent;
  std::string Version;
  std::string DefaultCloud;
  std::string Exe;  // full path of the running program; empty when unknown
  std::function<void()> OnShow;
  std::function<bool()> OnClose;  // true when a window was closed
  std::function<std::expected<void, base::Error>(const std::string& target)> Open;
  std::string Key;  // the per-install key; empty switches its checks off

  // The handler of the whole server. Start-up fills the fields above first and
  // keeps the Server alive while the handler serves. The page token is made on
  // the first call and kept by later ones. An error when no token can be made
  // or the page does not parse.
  std::expected<net::ServerHandler, base::Error> Handler();

  // Takes a connect link from the command line or from a second start: held
  // for the page while this PC is not paired, else refused with a notice.
  void Prefill(const std::string& link);
  // The notice about the last refused link, and when it was set (nanoseconds since 1970 UTC).
  std::pair<std::string, std::int64_t> LinkNotice() const { return {linkNotice.Load(), linkNoticeAt.load()}; }

  prefillBox prefill;  // the connect link waiting for the page

 private:
  using Method = Reply (Server::*)(const Request&, const base::Context&);
  struct ApiRoute {
    const char* method;
    const char* path;
    Method endpoint;
  };
  static const std::vector<ApiRoute>& apiRoutes();

  Endpoint bind(Method method);
  std::vector<Route> routes();

  Reply index(const Request& request, const base::Context& ctx);
  Reply state(const Request& request, const base::Context& ctx);
  Reply show(const Request& request, const base::Context& ctx);

  std::string token;
  PageTemplate page;
  std::atomic<bool> testing{false};
  std::atomic<std::int64_t> identityAt{0};  // nanoseconds since 1970 UTC; 0 = never
  LockedText linkNotice;
  std::atomic<std::int64_t> linkNoticeAt{0};  // nanoseconds since 1970 UTC
};

}  // namespace velotrand::ui
