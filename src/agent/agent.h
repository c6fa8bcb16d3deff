#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/bounded_queue.h"
#include "agent/event.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/context.h"
#include "cloud/client.h"
#include "cloud/scan.h"
#include "config/store.h"
#include "typer/typer.h"
#include "window/foreground.h"

namespace velotrand::agent {

inline constexpr std::size_t kQueueCapacity = 500;
inline constexpr std::size_t kMaxEvents = 1000;
inline constexpr auto kMaxQueueWait = std::chrono::seconds(60);
inline constexpr char kTestSession[] = "Prueba de escritura";

// A followed phone as reported.
struct Linked {
  std::string ID;
  std::string Name;  // "Teléfono" when the name is not known
};

// The agent's state at one moment, for the state report and the tray.
struct Snapshot {
  std::string Status;
  std::string Error;          // the last connection error in the user's words
  std::vector<Event> Events;  // newest first
  std::vector<agent::Linked> Linked;
  bool FollowAll = false;
};
// "error" is left out when empty, "events" is null when empty, "linked" is always a list.
base::json::Value ToJSON(const Snapshot& snapshot);

// The scan delivery engine: queues scans, decides whether and where to type
// them, types them, and records every outcome in memory and in the history
// file. Locks: `typing` for a whole Handle call, then `mu` for the state;
// never the other way round.
class Agent : public std::enable_shared_from_this<Agent> {
 public:
  // Starts the delivery worker at once. `clock` must outlive the agent.
  static std::shared_ptr<Agent> New(std::shared_ptr<config::Store> store, std::shared_ptr<typer::Typer> typer,
                                    window::Probe fg, const base::Clock& clock = base::RealClock(),
                                    cloud::StreamTiming streamTiming = {});
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Types one scan now (outside the queue) and returns the recorded event.
  Event Handle(const cloud::Scan& scan);

  // Queues a scan of the live connection of generation `gen`; never waits.
  void enqueue(std::uint64_t gen, cloud::Scan scan);
  // The generation of the current live connection; raised by every stop.
  std::uint64_t generation() const;
  // (Re)starts the live connection from the saved pairing.
  void Start();
  // Ends the current live connection: later and queued scans of it fail.
  void Stop();
  agent::Snapshot Snapshot() const;
  // Replaces the names of the phones linked to this PC.
  void SetPeers(const std::vector<cloud::Peer>& peers);

  // The recorded events, newest first.
  std::vector<Event> Events() const;

  // Loads the newest events from the history file and appends new ones to it.
  std::expected<void, base::Error> UseHistory(const std::filesystem::path& path);
  // Forgets every event, in memory and on disk.
  std::expected<void, base::Error> ClearHistory();

 private:
  struct queued {
    cloud::Scan scan;
    base::TimePoint at;
    std::uint64_t gen;
  };

  Agent(std::shared_ptr<config::Store> store, std::shared_ptr<typer::Typer> typer, window::Probe fg,
        const base::Clock& clock, cloud::StreamTiming streamTiming);

  void work();
  void deliver(const queued& item);
  Event newEvent(const cloud::Scan& scan);
  Event record(Event event, std::string outcome, std::string detail);
  struct Decision {
    std::string outcome;
    std::string detail;
  };
  std::optional<Decision> decide(const config::Settings& settings, const window::Foreground& fg) const;
  typer::Check checkFocus(std::uintptr_t handle) const;
  void reloadPeers();
  void setStatus(std::uint64_t generation, const std::string& status, const std::optional<base::Error>& error);
  void setFollow(std::uint64_t generation, std::vector<std::string> ids, bool all);
  cloud::StreamHandlers handlersFor(std::uint64_t generation);

  // History file; called with `mu` held.
  void persist(const Event& event);
  bool rewriteHistory();
  std::expected<std::size_t, base::Error> loadHistory(const std::filesystem::path& path);

  const std::shared_ptr<config::Store> store;
  const std::shared_ptr<typer::Typer> typer;
  const window::Probe fg;
  const base::Clock& clock;
  const cloud::StreamTiming streamTiming;
  BoundedQueue<queued> queue{kQueueCapacity};

  mutable std::mutex mu;
  std::mutex typing;
  std::deque<Event> events;  // newest first
  std::string status = cloud::kStatusDisconnected;
  std::string err;
  std::string errLogged;
  std::map<std::string, std::string> peers;
  std::vector<std::string> follow;
  bool followAll = false;
  base::CancelFunc cancel;  // stops the current live connection; empty when stopped
  base::Context streamCtx;  // the current live connection's stop switch
  std::optional<cloud::Client> client;
  std::optional<base::TimePoint> peersAt;  // when phone names were last requested
  std::uint64_t gen = 0;
  std::filesystem::path histPath;
  bool histNL = false;
  std::optional<base::TimePoint> trimFailedAt;  // when the last rewrite failed
  std::size_t histLines = 0;

  std::thread worker;
};

}  // namespace velotrand::agent
