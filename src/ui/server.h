#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "base/clock.h"
#include "base/error.h"
#include "cloud/client.h"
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

// How long the endpoints wait for the cloud; tests shorten them.
struct CloudLimits {
  std::chrono::milliseconds connect = std::chrono::seconds(15);  // pairing and login
  std::chrono::milliseconds revoke = std::chrono::seconds(8);    // disconnecting
  std::chrono::milliseconds peers = std::chrono::seconds(8);     // the state report's phone list
  std::chrono::milliseconds identity = std::chrono::seconds(8);  // the background name refresh
  std::chrono::milliseconds phones = std::chrono::seconds(10);   // follow, unlink, link code
  std::chrono::milliseconds linkName = std::chrono::seconds(4);  // the name on a link code's QR
};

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
  std::string Key;                                // the per-install key; empty switches its checks off
  const base::Clock* Clock = &base::RealClock();  // for the notice and refresh rules; tests pass their own
  CloudLimits Limits;
  // The test typing's countdown: true when the request was abandoned first. Tests pass their own.
  std::function<bool(const base::Context& request, std::chrono::seconds length)> Countdown =
      [](const base::Context& request, std::chrono::seconds length) { return request.WaitFor(length); };

  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Waits for identity refreshes still running in the background.
  ~Server();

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

  // The cloud client of the saved pairing (a new one each call), with the
  // pairing; none when not paired; an error when the pairing cannot be read.
  struct Paired {
    cloud::Client Client;
    config::Pairing Pairing;
  };
  std::expected<std::optional<Paired>, base::Error> client() const;

  // Asks the cloud for this PC's name and organisation and stores them;
  // returns the name to show: the cloud's, else the saved one.
  std::string syncIdentity(const base::Context& ctx, const cloud::Client& cloud, const config::Pairing& pairing);
  // Starts syncIdentity in the background when the last refresh is 30 s old;
  // of concurrent callers at most one starts it.
  void maybeSyncIdentity(const cloud::Client& cloud, const config::Pairing& pairing);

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
  Reply pair(const Request& request, const base::Context& ctx);
  Reply login(const Request& request, const base::Context& ctx);
  Reply unpair(const Request& request, const base::Context& ctx);
  Reply linkCode(const Request& request, const base::Context& ctx);
  Reply follow(const Request& request, const base::Context& ctx);
  Reply unlink(const Request& request, const base::Context& ctx);
  Reply settings(const Request& request, const base::Context& ctx);
  Reply test(const Request& request, const base::Context& ctx);
  Reply setAutostart(const Request& request, const base::Context& ctx);
  Reply closeWindow(const Request& request, const base::Context& ctx);
  Reply clearHistory(const Request& request, const base::Context& ctx);
  Reply open(const Request& request, const base::Context& ctx);

  // Adds the phone list of the cloud to a state report.
  void addPeers(base::json::Value& body, const base::Context& ctx, const cloud::Client& cloud);
  // Saves a new pairing and restarts the live connection.
  Reply savePairing(const std::string& baseURL, const cloud::Paired& paired, const std::string& name);
  // The paired PC's cloud client for the phone endpoints, or their failure reply.
  std::expected<Paired, Reply> pairedClient() const;
  std::string base(std::string_view text) const;
  std::string installID();
  std::int64_t nowNanoseconds() const;
  void startBackground(std::function<void()> task);

  std::string token;
  PageTemplate page;
  std::atomic<bool> testing{false};
  std::atomic<std::int64_t> identityAt{0};  // nanoseconds since 1970 UTC; 0 = never
  LockedText linkNotice;
  std::atomic<std::int64_t> linkNoticeAt{0};  // nanoseconds since 1970 UTC

  std::mutex backgroundMu;
  std::condition_variable backgroundDone;
  int backgroundTasks = 0;
};

}  // namespace velotrand::ui
