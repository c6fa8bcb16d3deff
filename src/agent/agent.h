#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/delivery.h"
#include "agent/event.h"
#include "agent/event_log.h"
#include "agent/live_connection.h"
#include "base/clock.h"
#include "base/error.h"
#include "cloud/client.h"
#include "cloud/scan.h"
#include "config/store.h"
#include "typer/typer.h"
#include "window/foreground.h"

namespace velotrand::agent {

inline constexpr char kTestSession[] = "Prueba de escritura";

// The agent's state at one moment, for the state report and the tray.
struct Snapshot {
  std::string Status;
  std::string Error;          // the last connection error in the user's words
  std::vector<Event> Events;  // newest first
  std::vector<agent::Linked> Linked;
  bool FollowAll = false;
};

// The scan engine as the rest of the program sees it: delivery (queue,
// decision, typing), the event log (events and history file) and the live
// connection, each with its own lock.
class Agent {
 public:
  // Starts the delivery worker at once. `clock` must outlive the agent.
  // `waylandSession`: the desktop is Wayland, where `fg` sees X11 windows only.
  static std::shared_ptr<Agent> New(std::shared_ptr<config::Store> store, std::shared_ptr<typer::Typer> typer,
                                    window::Probe fg, const base::Clock& clock = base::RealClock(),
                                    cloud::StreamTiming streamTiming = {}, bool waylandSession = false,
                                    std::shared_ptr<sound::Player> sound = nullptr);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Types one scan now (outside the queue) and returns the recorded event.
  Event Handle(const cloud::Scan& scan) { return delivery_->Handle(scan); }
  // Queues a scan of the live connection of generation `gen`; never waits.
  void enqueue(std::uint64_t gen, cloud::Scan scan) { delivery_->enqueue(gen, std::move(scan)); }
  // How many queued scans wait for the one being typed.
  std::size_t Waiting() const { return delivery_->Waiting(); }
  // How long no scan has been queued or typed; zero while one is.
  std::chrono::milliseconds IdleFor() const { return delivery_->IdleFor(); }
  // The generation of the current live connection; raised by every stop.
  std::uint64_t generation() const { return live_->Generation(); }

  // (Re)starts the live connection from the saved pairing.
  void Start() { live_->Start(); }
  // Ends the current live connection: later and queued scans of it fail.
  void Stop() { live_->Stop(); }
  agent::Snapshot Snapshot() const;
  // The connection's part of a snapshot, without the events.
  LiveView Live() const { return live_->View(); }
  // The events as JSON, made once per change.
  EventsText EventsJSON() const { return log_->Text(); }
  // Replaces the names of the phones linked to this PC.
  void SetPeers(const std::vector<cloud::Peer>& peers) { live_->SetPeers(peers); }

  // The recorded events, newest first.
  std::vector<Event> Events() const { return log_->Events(); }
  // Loads the newest events from the history file and appends new ones to it.
  std::expected<void, base::Error> UseHistory(const std::filesystem::path& path) { return log_->UseHistory(path); }
  // Forgets every event, in memory and on disk.
  std::expected<void, base::Error> ClearHistory() { return log_->Clear(); }
  // Appends every event recorded from now on to the monthly archive too.
  void UseArchive(std::shared_ptr<archive::Archive> archive) { log_->UseArchive(std::move(archive)); }
  // True while recorded events cannot be written to the history file.
  bool HistoryUnsaved() const { return log_->Unsaved(); }

 private:
  Agent() = default;

  std::unique_ptr<EventLog> log_;
  std::shared_ptr<LiveConnection> live_;
  std::unique_ptr<Delivery> delivery_;
};

}  // namespace velotrand::agent
