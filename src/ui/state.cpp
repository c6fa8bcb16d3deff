// GET /api/state: everything the page draws, from local state, plus the
// cloud's phone list when asked for.

#include <chrono>
#include <set>

#include "autostart/autostart.h"
#include "base/hostname.h"
#include "base/log.h"
#include "ui/device_error.h"
#include "ui/query.h"
#include "ui/replies.h"
#include "ui/server.h"
#include "ui/state_json.h"
#include "base/time_limit.h"

namespace velotrand::ui {

namespace {

constexpr auto kLinkNoticeFor = std::chrono::seconds(20);
constexpr char kUnreadablePairing[] = "No se pudo leer la conexión guardada de esta PC. Vuelva a entrar con su cuenta.";

base::json::Value peerView(const cloud::Peer& peer, bool following) {
  base::json::Value view = {{"id", peer.ID}, {"name", peer.Name}, {"following", following}};
  view["last_seen_at"] = peer.LastSeenText.empty() ? base::json::Value() : base::json::Value(peer.LastSeenText);
  return view;
}

}  // namespace

Reply Server::state(const Request& request, const base::Context& ctx) {
  std::string suggested = Store->LastDeviceName();
  if (suggested.empty()) suggested = base::Hostname();
  base::json::Value body = base::json::Value::object();
  body["settings"] = config::ToJSON(Store->Settings());
  body["live"] = ToJSON(Agent->Snapshot());
  body["paired"] = false;
  body["default_cloud"] = DefaultCloud;
  body["hostname"] = base::Hostname();
  body["suggested_name"] = suggested;
  body["version"] = Version;
  body["autostart"] = {{"enabled", !Exe.empty() && autostart::Enabled(Exe)}, {"supported", true}};

  if (std::string notice = Store->Notice(); !notice.empty()) {
    body["notice"] = notice;
  } else if (auto [text, at] = LinkNotice();
             !text.empty() && nowNanoseconds() - at < std::chrono::nanoseconds(kLinkNoticeFor).count()) {
    body["notice"] = text;
  }

  auto access = pairing_->Current();
  if (!access) {
    base::Logf("No se pudo leer la conexión guardada: %v", access.error());
    body["notice"] = kUnreadablePairing;
    return writeJSON(200, base::json::SortedKeys(body));
  }
  if (!*access) {
    if (auto link = prefill.take()) body["prefill"] = ToJSON(*link);
    return writeJSON(200, base::json::SortedKeys(body));
  }
  const agent::PairedClient& paired = **access;
  body["paired"] = true;
  body["device_name"] = paired.Pairing.DeviceName;
  body["base_url"] = paired.Pairing.BaseURL;
  body["org_name"] = paired.Pairing.OrgName;
  pairing_->MaybeSyncIdentity(paired);
  if (FirstQueryValue(request.target, "peers") == "1") addPeers(body, ctx, paired.Client);
  return writeJSON(200, base::json::SortedKeys(body));
}

void Server::addPeers(base::json::Value& body, const base::Context& ctx, const cloud::Client& cloud) {
  base::TimeLimit limit(ctx, Limits.peers);
  auto peers = cloud.Peers(limit.Context());
  auto config = cloud.Config(limit.Context());
  if (!peers || !config) {
    body["peers_error"] = deviceErr(!peers ? peers.error() : config.error()).Message();
    return;
  }
  Agent->SetPeers(*peers);
  const std::set<std::string> followed(config->Follow.begin(), config->Follow.end());
  base::json::Value list = base::json::Value::array();
  for (const cloud::Peer& peer : *peers) list.push_back(peerView(peer, followed.contains(peer.ID)));
  body["peers"] = std::move(list);
  body["follow_all"] = config->FollowAll;
}

}  // namespace velotrand::ui
