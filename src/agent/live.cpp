// The live connection: the stream task, its status, the followed phones and
// their names, and the snapshot of it all. State changes happen under `mu`;
// the stop switch is fired outside it. Callbacks carry the generation of the
// Start that began them, so those of a stopped stream change nothing.

#include <algorithm>
#include <thread>

#include "agent/agent.h"
#include "base/log.h"
#include "cloud/errors.h"

namespace velotrand::agent {

namespace {

constexpr auto kPeersThrottle = std::chrono::seconds(30);
constexpr auto kPeersLimit = std::chrono::seconds(10);
constexpr char kUnknownPhone[] = "Teléfono";

}  // namespace

// Stop runs first even when nothing is connected: it raises the generation, and the value read
// after it is what the new stream's callbacks must carry to be heard. A pairing that cannot be
// read and one that does not exist both end as disconnected, but only the first reports an error.
void Agent::Start() {
  Stop();
  auto saved = store->Pairing();
  const std::uint64_t generation = this->generation();
  if (!saved || !*saved) {
    setStatus(generation, cloud::kStatusDisconnected, saved ? std::nullopt : std::optional<base::Error>(saved.error()));
    return;
  }
  auto [stopCtx, stopSwitch] = base::WithCancel(base::Context());
  const cloud::Client connection = cloud::Client::ForDevice((*saved)->Pairing.BaseURL, (*saved)->Token);
  {
    std::lock_guard lock(mu);
    cancel = stopSwitch;
    streamCtx = stopCtx;
    client = connection;
    // Lifts the throttle, so that the new connection asks for the names even if the previous one
    // did so a moment ago.
    peersAt.reset();
  }
  std::thread([weak = weak_from_this(), connection, stopCtx, handlers = handlersFor(generation),
               timing = streamTiming] {
    // The strong reference lasts for this statement only; the thread does not keep the agent alive
    // while the stream runs.
    if (auto self = weak.lock()) self->reloadPeers();
    (void)connection.Stream(stopCtx, handlers, timing);
  }).detach();
}

cloud::StreamHandlers Agent::handlersFor(std::uint64_t generation) {
  std::weak_ptr<Agent> weak = weak_from_this();
  return {
      [weak, generation](cloud::Scan scan) {
        if (auto self = weak.lock()) self->enqueue(generation, std::move(scan));
      },
      [weak, generation](const std::string& status, const std::optional<base::Error>& error) {
        if (auto self = weak.lock()) self->setStatus(generation, status, error);
      },
      [weak, generation](std::vector<std::string> ids, bool all) {
        if (auto self = weak.lock()) self->setFollow(generation, std::move(ids), all);
      },
  };
}

// Raising the generation under the lock is what shuts out late callbacks of the old stream, which
// may still be running when this returns. The names and the last logged error are kept for the
// next Start.
void Agent::Stop() {
  base::CancelFunc stopSwitch;
  {
    std::lock_guard lock(mu);
    stopSwitch = std::exchange(cancel, nullptr);
    client.reset();
    ++gen;
    follow.clear();
    followAll = false;
    status = cloud::kStatusDisconnected;
    err.clear();
  }
  if (stopSwitch) stopSwitch();
}

void Agent::setStatus(std::uint64_t generation, const std::string& newStatus, const std::optional<base::Error>& error) {
  std::lock_guard lock(mu);
  if (generation != gen) return;
  status = newStatus;
  err = cloud::Friendly(error);
  if (!error) {
    if (newStatus == cloud::kStatusConnected) errLogged.clear();
    return;
  }
  // Logs an error only when its text differs from the last one logged; a connected status without
  // error forgets that text. For example, A, A, connected, A is logged twice.
  if (error->Message() != errLogged) base::Logf("Conexión en vivo con la nube: %v", *error);
  errLogged = error->Message();
}

void Agent::setFollow(std::uint64_t generation, std::vector<std::string> ids, bool all) {
  bool unknown = false;
  {
    std::lock_guard lock(mu);
    if (generation != gen) return;
    // Compares the old list with the new one before it is replaced: going from {a, b} to {b, c}
    // logs a, and c leads to a request for names if it has none on record.
    for (const auto& old : follow) {
      if (std::find(ids.begin(), ids.end(), old) != ids.end()) continue;
      const auto name = peers.find(old);
      const std::string shown = name != peers.end() && !name->second.empty() ? name->second : old;
      base::Logf("Teléfono desvinculado de esta PC: %s (ya no se escribe lo que escanee)", shown);
    }
    follow = std::move(ids);
    followAll = all;
    unknown = std::any_of(follow.begin(), follow.end(), [&](const auto& id) { return !peers.contains(id); });
  }
  if (!unknown) return;
  {
    std::lock_guard lock(mu);
    peersAt.reset();
  }
  // Called without the lock, because reloadPeers takes it itself.
  reloadPeers();
}

void Agent::reloadPeers() {
  std::optional<cloud::Client> connection;
  std::uint64_t generation = 0;
  base::Context stopCtx;
  {
    std::lock_guard lock(mu);
    const auto now = clock.Now();
    // With a request made at 0 s, a call at 29 s returns here and one at 30 s goes on. The time is
    // noted before the answer is known, so a failed request holds back the next one too.
    if (!client || (peersAt && now - *peersAt < kPeersThrottle)) return;
    peersAt = now;
    connection = client;
    generation = gen;
    stopCtx = streamCtx;
  }
  std::thread([weak = weak_from_this(), connection = std::move(*connection), generation, stopCtx] {
    auto [ctx, release] = base::WithTimeout(stopCtx, kPeersLimit);
    auto peers = connection.Peers(ctx);
    release();
    auto self = weak.lock();
    // A failed request leaves the known names as they were, and so does an answer that comes once
    // the generation has moved on.
    if (!peers || !self || self->generation() != generation) return;
    self->SetPeers(*peers);
  }).detach();
}

void Agent::SetPeers(const std::vector<cloud::Peer>& list) {
  std::map<std::string, std::string> names;
  // Built before locking, so the lock covers just the swap. Phones not in the list lose their
  // name, and the last of two equal ids wins.
  for (const auto& peer : list) names[peer.ID] = peer.Name;
  std::lock_guard lock(mu);
  peers = std::move(names);
}

agent::Snapshot Agent::Snapshot() const {
  std::lock_guard lock(mu);
  agent::Snapshot snapshot{status, err, {events.begin(), events.end()}, {}, followAll};
  for (const auto& id : follow) {
    const auto name = peers.find(id);
    snapshot.Linked.push_back({id, name != peers.end() && !name->second.empty() ? name->second : kUnknownPhone});
  }
  return snapshot;
}

base::json::Value ToJSON(const Snapshot& snapshot) {
  base::json::Value v = {{"status", snapshot.Status}};
  if (!snapshot.Error.empty()) v["error"] = snapshot.Error;
  // Without events this stays null, whereas "linked" starts as an array and is then written as an
  // empty one.
  base::json::Value events = nullptr;
  for (const auto& event : snapshot.Events) events.push_back(ToJSON(event));
  v["events"] = std::move(events);
  base::json::Value linked = base::json::Value::array();
  for (const auto& phone : snapshot.Linked) linked.push_back({{"id", phone.ID}, {"name", phone.Name}});
  v["linked"] = std::move(linked);
  v["follow_all"] = snapshot.FollowAll;
  return v;
}

}  // namespace velotrand::agent
