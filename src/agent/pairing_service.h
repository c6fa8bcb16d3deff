#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/worker_pool.h"
#include "cloud/client.h"
#include "config/store.h"

namespace velotrand::agent {

// How long pairing waits for the cloud; tests shorten them.
struct PairingLimits {
  std::chrono::milliseconds connect = std::chrono::seconds(15);  // pairing and sign-in
  std::chrono::milliseconds revoke = std::chrono::seconds(8);    // disconnecting
  std::chrono::milliseconds identity = std::chrono::seconds(8);  // the background name refresh
};

// Marks an error of this PC (its files), as opposed to the cloud's or the
// user's: the error's text is for the user, the wrapped cause for the log.
struct LocalFailure : base::ErrorDetail {};

// The cloud client of the saved pairing, with the pairing.
struct PairedClient {
  cloud::Client Client;
  config::Pairing Pairing;
};

// What a user types to connect with a connection code (or a connect link holding one).
struct CodeRequest {
  std::string BaseURL;
  std::string Code;
  std::string Name;
};

// What a user types to connect with an account.
struct AccountRequest {
  std::string BaseURL;
  std::string Email;
  std::string Password;
  std::string Name;
};

// Connecting this PC to the cloud and disconnecting it, and keeping its name
// and organisation in step with the cloud. Errors carry the user's sentence.
class PairingService {
 public:
  // `clock` must outlive the service.
  PairingService(std::shared_ptr<config::Store> store, std::shared_ptr<agent::Agent> agent, std::string defaultCloud,
                 const base::Clock& clock = base::RealClock(), PairingLimits limits = {});
  // Waits for identity refreshes still running in the background.
  ~PairingService();
  PairingService(const PairingService&) = delete;
  PairingService& operator=(const PairingService&) = delete;

  // Pairs with a connection code, saves the pairing and starts the live connection.
  std::expected<void, base::Error> Pair(const base::Context& ctx, const CodeRequest& request);
  // The same with an account's email and password.
  std::expected<void, base::Error> SignIn(const base::Context& ctx, const AccountRequest& request);
  // Tells the cloud, stops the live connection and forgets the pairing. The
  // notice for the user when the cloud could not be told; empty otherwise.
  std::expected<std::string, base::Error> Disconnect(const base::Context& ctx);

  // The saved pairing's client (a new one each call); none when not paired;
  // an error when the pairing cannot be read.
  std::expected<std::optional<PairedClient>, base::Error> Current() const;

  // Asks the cloud for this PC's name and organisation and stores them;
  // returns the name to show: the cloud's, else the saved one.
  std::string SyncIdentity(const base::Context& ctx, const PairedClient& paired);
  // Starts SyncIdentity in the background when the last refresh is 30 s old;
  // of concurrent callers at most one starts it.
  void MaybeSyncIdentity(const PairedClient& paired);

  // The cloud address a user gave, trimmed; the default cloud when empty.
  std::string BaseURL(std::string_view text) const;

 private:
  std::expected<void, base::Error> save(const std::string& baseURL, const cloud::Paired& paired,
                                        const std::string& name);
  std::string installID();
  std::int64_t nowNanoseconds() const;

  const std::shared_ptr<config::Store> store_;
  const std::shared_ptr<agent::Agent> agent_;
  const std::string defaultCloud_;
  const base::Clock& clock_;
  const PairingLimits limits_;
  std::atomic<std::int64_t> identityAt_{0};  // nanoseconds since 1970 UTC; 0 = never
  // The name refreshes; stopped (after the one running) before the members above go.
  base::WorkerPool background_{"nombre de la PC", 1};
};

}  // namespace velotrand::agent
