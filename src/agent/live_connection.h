#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/worker_pool.h"
#include "cloud/client.h"
#include "cloud/scan.h"
#include "config/store.h"

namespace velotrand::agent {

// A followed phone as reported.
struct Linked {
  std::string ID;
  std::string Name;  // "Teléfono" when the name is not known
};

// What the live connection reports at one moment.
struct LiveView {
  std::string Status;
  std::string Error;  // the last connection error in the user's words
  std::vector<agent::Linked> Linked;
  bool FollowAll = false;
};

// The live connection to the cloud: the stream task, its status, the followed
// phones and their names. State changes happen under `mu_`; the stop switch is
// fired outside it. Every Start and Stop begins a new generation; callbacks
// carry the generation of the Start that began them, so those of a stopped
// stream change nothing. Its threads hold it by `this`: it joins them before
// it goes, and never goes on one of them.
class LiveConnection {
 public:
  // Receives every scan of the stream with the generation it arrived in.
  using ScanSink = std::function<void(std::uint64_t generation, cloud::Scan scan)>;

  // `clock` must outlive the connection.
  static std::shared_ptr<LiveConnection> New(std::shared_ptr<config::Store> store, const base::Clock& clock,
                                             cloud::StreamTiming timing, ScanSink sink);
  ~LiveConnection();
  LiveConnection(const LiveConnection&) = delete;
  LiveConnection& operator=(const LiveConnection&) = delete;

  // (Re)starts from the saved pairing.
  void Start();
  // Ends the current connection and waits for its thread: later and queued
  // scans of it fail.
  void Stop();
  std::uint64_t Generation() const;
  LiveView View() const;

  // The name of the phone `deviceID` for a new event; empty when unknown, in
  // which case the names are asked for again.
  std::string PhoneName(const std::string& deviceID);
  // Replaces the names of the phones linked to this PC.
  void SetPeers(const std::vector<cloud::Peer>& peers);

 private:
  LiveConnection(std::shared_ptr<config::Store> store, const base::Clock& clock, cloud::StreamTiming timing,
                 ScanSink sink);

  void resetLocked();
  void setStatusLocked(const std::string& status, const std::optional<base::Error>& error);
  void setStatus(std::uint64_t generation, const std::string& status, const std::optional<base::Error>& error);
  void setFollow(std::uint64_t generation, std::vector<std::string> ids, bool all);
  void reloadPeers();
  static void finish(std::thread stream);
  static void runStream(const cloud::Client& connection, const base::Context& stopCtx,
                        const cloud::StreamHandlers& handlers, const cloud::StreamTiming& timing);
  cloud::StreamHandlers handlersFor(std::uint64_t generation);

  const std::shared_ptr<config::Store> store_;
  const base::Clock& clock_;
  const cloud::StreamTiming timing_;
  const ScanSink sink_;

  mutable std::mutex mu_;
  std::uint64_t generation_ = 0;
  std::string status_ = cloud::kStatusDisconnected;
  std::string error_;
  std::string errorLogged_;
  std::map<std::string, std::string> peers_;
  std::vector<std::string> follow_;
  bool followAll_ = false;
  base::CancelFunc cancel_;  // stops the current connection; empty when stopped
  base::Context streamCtx_;  // the current connection's stop switch
  std::optional<cloud::Client> client_;
  std::optional<base::TimePoint> peersAt_;  // when phone names were last requested
  std::thread stream_;                      // the current connection's thread
  base::WorkerPool peerLookups_{"nombres de teléfonos", 1};
};

}  // namespace velotrand::agent
