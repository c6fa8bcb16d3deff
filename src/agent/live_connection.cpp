/*
 * Runs the cloud stream on a thread of its own and keeps what it reports. Start and Stop take the
 * old thread and its stop switch out under the lock, then fire the switch and join outside it.
 * Scans go straight to the sink with their generation, while status and follow changes are checked
 * against the current generation and stored for View. A followed or scanning phone without a known
 * name leads to a lookup on the worker pool, whose answer replaces all the names.
 */
#include "agent/live_connection.h"

#include <algorithm>
#include <thread>

#include "base/log.h"
#include "base/time_limit.h"
#include "cloud/errors.h"

namespace velotrand::agent {

namespace {

constexpr auto kPeersThrottle = std::chrono::seconds(30);
constexpr auto kPeersLimit = std::chrono::seconds(10);
constexpr auto kRestartAfter = std::chrono::seconds(1);
constexpr char kUnknownPhone[] = "Teléfono";

}  // namespace

std::shared_ptr<LiveConnection> LiveConnection::New(std::shared_ptr<config::Store> store, const base::Clock& clock,
                                                    cloud::StreamTiming timing, ScanSink sink) {
  return std::shared_ptr<LiveConnection>(
      new LiveConnection(std::move(store), clock, std::move(timing), std::move(sink)));
}

LiveConnection::LiveConnection(std::shared_ptr<config::Store> store, const base::Clock& clock,
                               cloud::StreamTiming timing, ScanSink sink)
    : store_(std::move(store)), clock_(clock), timing_(std::move(timing)), sink_(std::move(sink)) {}

LiveConnection::~LiveConnection() {
  // The stream's thread must be gone before the pool is stopped, because its callbacks post
  // lookups there.
  Stop();
  peerLookups_.Stop();
}

// The stream's thread is joined after its stop switch was fired.
void LiveConnection::finish(std::thread stream) {
  // A thread that was never started or was moved from is not joinable, and joining it would throw.
  if (stream.joinable()) stream.join();
}

void LiveConnection::Start() {
  base::CancelFunc previous;
  std::thread previousStream;
  {
    std::lock_guard lock(mu_);
    previous = std::exchange(cancel_, nullptr);
    // Moving the thread out leaves `stream_` empty; assigning a new thread over one still joinable
    // would end the program.
    previousStream = std::move(stream_);
    resetLocked();
    auto saved = store_->Pairing();
    if (!saved || !*saved) {
      // The Locked variant is needed here: setStatus would lock `mu_` a second time.
      setStatusLocked(cloud::kStatusDisconnected, saved ? std::nullopt : std::optional<base::Error>(saved.error()));
    } else {
      auto [ctx, stopSwitch] = base::WithCancel(base::Context());
      cancel_ = stopSwitch;
      streamCtx_ = ctx;
      client_ = cloud::Client::ForDevice((*saved)->Pairing.BaseURL, (*saved)->Token);
      peersAt_.reset();
      // The new thread may start at once, but its reloadPeers waits for `mu_` until this block is
      // done and so sees the client and context set above.
      stream_ = std::thread([this, connection = *client_, stopCtx = ctx, handlers = handlersFor(generation_)] {
        reloadPeers();
        runStream(connection, stopCtx, handlers, timing_);
      });
    }
  }
  // The switch comes first, or the join could wait for a stream that was not told to end. Both
  // happen without `mu_`, which the old thread's callbacks may need in order to finish. Calling
  // Start or Stop from such a callback would make the thread join itself.
  if (previous) previous();
  finish(std::move(previousStream));
}

// The stream's thread. Whatever the stream throws is logged and the stream
// begins again, until the connection is stopped.
void LiveConnection::runStream(const cloud::Client& connection, const base::Context& stopCtx,
                               const cloud::StreamHandlers& handlers, const cloud::StreamTiming& timing) {
  for (;;) {
    try {
      (void)connection.Stream(stopCtx, handlers, timing);
      // A stream that returns, with or without an error, is not begun again; only an exception
      // leads to another round.
      return;
    } catch (const std::exception& e) {
      base::Logf("Conexión en vivo con la nube: error inesperado (se vuelve a conectar): %v", std::string(e.what()));
    }
    // The pause keeps a stream that throws at once from spinning, and waiting on the stop context
    // lets a stop end the loop.
    if (stopCtx.WaitFor(kRestartAfter)) return;
  }
}

void LiveConnection::Stop() {
  base::CancelFunc previous;
  std::thread previousStream;
  {
    std::lock_guard lock(mu_);
    previous = std::exchange(cancel_, nullptr);
    previousStream = std::move(stream_);
    resetLocked();
  }
  if (previous) previous();
  finish(std::move(previousStream));
}

// The caller holds `mu_`. The phone names and the last logged error outlive the reset, so a
// restart that meets the same error does not log it again.
void LiveConnection::resetLocked() {
  client_.reset();
  ++generation_;
  follow_.clear();
  followAll_ = false;
  status_ = cloud::kStatusDisconnected;
  error_.clear();
}

std::uint64_t LiveConnection::Generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

// The sink is called without `mu_` held and without a generation check, so it can call back into
// PhoneName or Generation and has to compare the generation itself.
cloud::StreamHandlers LiveConnection::handlersFor(std::uint64_t generation) {
  return {
      [this, generation](cloud::Scan scan) { sink_(generation, std::move(scan)); },
      [this, generation](const std::string& status, const std::optional<base::Error>& error) {
        setStatus(generation, status, error);
      },
      [this, generation](std::vector<std::string> ids, bool all) { setFollow(generation, std::move(ids), all); },
  };
}

void LiveConnection::setStatus(std::uint64_t generation, const std::string& status,
                               const std::optional<base::Error>& error) {
  std::lock_guard lock(mu_);
  if (generation == generation_) setStatusLocked(status, error);
}

void LiveConnection::setStatusLocked(const std::string& status, const std::optional<base::Error>& error) {
  status_ = status;
  error_ = cloud::Friendly(error);
  if (!error) {
    if (status == cloud::kStatusConnected) errorLogged_.clear();
    return;
  }
  if (error->Message() != errorLogged_) base::Logf("Conexión en vivo con la nube: %v", *error);
  errorLogged_ = error->Message();
}

void LiveConnection::setFollow(std::uint64_t generation, std::vector<std::string> ids, bool all) {
  {
    std::lock_guard lock(mu_);
    if (generation != generation_) return;
    for (const auto& old : follow_) {
      if (std::find(ids.begin(), ids.end(), old) != ids.end()) continue;
      const auto name = peers_.find(old);
      const std::string shown = name != peers_.end() && !name->second.empty() ? name->second : old;
      base::Logf("Teléfono desvinculado de esta PC: %s (ya no se escribe lo que escanee)", shown);
    }
    follow_ = std::move(ids);
    followAll_ = all;
    const bool unknown =
        std::any_of(follow_.begin(), follow_.end(), [&](const auto& id) { return !peers_.contains(id); });
    if (!unknown) return;
    // An unknown phone lifts the throttle, so its name is asked for now and not up to 30 seconds
    // later.
    peersAt_.reset();
  }
  reloadPeers();
}

// Does not wait for the lookup: the event at hand gets an empty name and later ones may find it. A
// phone listed with an empty name counts as known and starts no lookup.
std::string LiveConnection::PhoneName(const std::string& deviceID) {
  {
    std::lock_guard lock(mu_);
    const auto found = peers_.find(deviceID);
    if (found != peers_.end()) return found->second;
    if (deviceID.empty()) return "";
  }
  reloadPeers();
  return "";
}

void LiveConnection::reloadPeers() {
  std::optional<cloud::Client> connection;
  std::uint64_t generation = 0;
  base::Context stopCtx;
  {
    std::lock_guard lock(mu_);
    const auto now = clock_.Now();
    // Many events from an unknown phone thus cause at most one request per 30 seconds, unless a
    // new connection or setFollow clears the time.
    if (!client_ || (peersAt_ && now - *peersAt_ < kPeersThrottle)) return;
    peersAt_ = now;
    connection = client_;
    generation = generation_;
    stopCtx = streamCtx_;
  }
  peerLookups_.Post([this, connection = std::move(*connection), generation, stopCtx] {
    // The inner lambda ends the time limit as soon as the request is over, before the names are
    // stored.
    auto peers = [&] {
      const base::TimeLimit limit(stopCtx, kPeersLimit);
      return connection.Peers(limit.Context());
    }();
    if (peers && Generation() == generation) SetPeers(*peers);
  });
}

void LiveConnection::SetPeers(const std::vector<cloud::Peer>& peers) {
  std::map<std::string, std::string> names;
  for (const auto& peer : peers) names[peer.ID] = peer.Name;
  std::lock_guard lock(mu_);
  peers_ = std::move(names);
}

LiveView LiveConnection::View() const {
  std::lock_guard lock(mu_);
  LiveView view{status_, error_, {}, followAll_};
  for (const auto& id : follow_) {
    const auto name = peers_.find(id);
    // A missing and an empty name are shown alike, with the generic word; the log in setFollow
    // falls back to the id instead.
    view.Linked.push_back({id, name != peers_.end() && !name->second.empty() ? name->second : kUnknownPhone});
  }
  return view;
}

}  // namespace velotrand::agent
