#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/pairing_service.h"
#include "base/clock.h"
#include "base/error.h"
#include "cloud/client.h"
#include "config/store.h"
#include "net/http_server.h"
#include "report/downloads_dir.h"
#include "ui/http_types.h"
#include "ui/locked_text.h"
#include "ui/prefill_box.h"
#include "ui/recent_value.h"
#include "ui/report_cache.h"
#include "ui/router.h"
#include "ui/shared_call.h"
#include "update/updater.h"

namespace velotrand::ui {

inline constexpr char kPagePolicy[] = "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'";
// Sent instead of the page when the key in its address is wrong (189 bytes).
inline constexpr char kPageRefusal[] =
    "<!doctype html><meta charset=\"utf-8\"><title>Velotrand</title><body style=\"font-family:system-ui;padding:40px\">"
    "Abra Velotrand desde su acceso directo o desde el ícono junto al reloj.</body>";

// How long the endpoints wait for the cloud; tests shorten them.
struct CloudLimits {
  agent::PairingLimits pairing;                                  // pairing, sign-in, disconnecting, name refresh
  std::chrono::milliseconds peers = std::chrono::seconds(8);     // the state report's phone list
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
  std::function<bool()> OnClose;      // true when a window was closed
  std::function<void()> OnQuit;       // ends the agent as the tray's quit does; returns at once
  std::function<void()> OnStateRead;  // the page asked for the state (it has loaded); may be empty
  std::function<std::expected<void, base::Error>(const std::string& target)> Open;
  std::string Key;                           // the per-install key; empty switches its checks off
  std::uint16_t Port = 0;                    // the port the server listens on, which Host must name
  std::filesystem::path ArchiveDir;          // the monthly history archive's folder
  std::filesystem::path DataDir;             // the folder of agent.log, for the support report
  std::shared_ptr<update::Updater> Updater;  // empty: the page shows nothing about updates
  std::string Updated;                       // «Se actualizó de X a Y» when this run follows an update
  // Where the support report is saved: the user's Downloads folder; tests pass their own.
  std::function<std::expected<std::filesystem::path, base::Error>()> ReportFolder = report::DownloadsDir;
  // Shows a saved file in the file manager, selected where the system can; may be empty.
  std::function<std::expected<void, base::Error>(const std::string& file)> Reveal;
  const base::Clock* Clock = &base::RealClock();  // for the notice and refresh rules; tests pass their own
  CloudLimits Limits;
  // The test typing's countdown: true when the request was abandoned first. Tests pass their own.
  std::function<bool(const base::Context& request, std::chrono::seconds length)> Countdown =
      [](const base::Context& request, std::chrono::seconds length) { return request.WaitFor(length); };

  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The handler of the whole server. Start-up fills the fields above first and
  // keeps the Server alive while the handler serves; a later call replaces the
  // handler, which must no longer serve. The page token is made on the first
  // call and kept by later ones. An error when no token can be made or the
  // key holds a character other than an ASCII letter, a digit, '-' or '_'.
  std::expected<net::ServerHandler, base::Error> Handler();
  // The checks of the handler that the last Handler() call made, from a
  // request's head alone: run by the HTTP server before it reads a body.
  net::ServerScreen Screen() const { return screen_; }
  // The requests answered from memory at once, for the HTTP server to handle
  // on its I/O thread: the page, its files and the state report without the
  // phone list (which asks the cloud).
  static bool Quick(const Request& head);

  // Takes a connect link (`text`) from the command line or from a second start: held
  // for the page while this PC is not paired, else refused with a notice.
  void Prefill(const std::string& text);
  // The notice about the last refused link, and when it was set (nanoseconds since 1970 UTC).
  std::pair<std::string, std::int64_t> LinkNotice() const { return {linkNotice_.Load(), linkNoticeAt_.load()}; }

  prefillBox prefill;  // the connect link waiting for the page

  // The cloud's phone list and follow settings for this PC, asked one after the other.
  struct PhoneList {
    std::expected<std::vector<cloud::Peer>, base::Error> peers;
    std::expected<cloud::AgentConfig, base::Error> config;
  };
  // The state reports' calls for the phone list, one at a time per device id.
  SharedCall<PhoneList> phoneLists;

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
  // POST /show and POST /quit come from another start of this program, never from a page.
  Check showCheck() const;

  Reply index(const Request& request, const base::Context& ctx);
  Reply state(const Request& request, const base::Context& ctx);
  Reply show(const Request& request, const base::Context& ctx);
  Reply quit(const Request& request, const base::Context& ctx);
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
  Reply history(const Request& request, const base::Context& ctx);
  Reply historySessions(const Request& request, const base::Context& ctx);
  Reply historyCsv(const Request& request, const base::Context& ctx);
  Reply updateCheck(const Request& request, const base::Context& ctx);
  Reply updateInstall(const Request& request, const base::Context& ctx);
  // The state report's "update" member.
  base::json::Value updateJSON() const;
  Reply supportReport(const Request& request, const base::Context& ctx);

  // The state report's members by name, each as JSON text.
  using ReportMembers = std::map<std::string, std::string>;
  // Fills the state report's members that this PC knows by itself ("live" is
  // left for the frame around `events`). `forPage`: the report goes to the
  // page, which takes the connect link waiting for it. The paired PC's access;
  // nothing when it is not paired or its pairing cannot be read.
  std::optional<agent::PairedClient> localState(ReportMembers& report, const agent::EventsText& events, bool forPage);
  // The state report as the page gets it without asking for the phone list, less its events.
  base::json::Value stateWithoutEvents();
  // Adds the phone list of the cloud to a state report.
  void addPeers(ReportMembers& report, const Request& request, const base::Context& ctx,
                const agent::PairedClient& paired);
  // Asks the cloud for the phone list, for a state report whose request is `ctx`.
  std::optional<PhoneList> askPhoneList(const base::Context& ctx, const base::Context& limit,
                                        const cloud::Client& cloud);
  // The paired PC's cloud client for the phone endpoints, or their failure reply.
  std::expected<agent::PairedClient, Reply> pairedClient() const;
  std::int64_t nowNanoseconds() const;

  std::string token_;
  net::ServerScreen screen_;
  std::string page_;  // the control page with the token and key put in
  std::unique_ptr<agent::PairingService> pairing_;
  std::atomic<bool> testing_{false};
  LockedText linkNotice_;
  std::atomic<std::int64_t> linkNoticeAt_{0};  // nanoseconds since 1970 UTC
  RecentValue<std::string> hostname_{std::chrono::seconds(5)};
  RecentValue<bool> autostartEnabled_{std::chrono::seconds(5)};
  ReportCache lastReport_;
};

}  // namespace velotrand::ui
