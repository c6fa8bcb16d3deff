#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "cloud/records.h"
#include "cloud/scan.h"
#include "net/http_client.h"

namespace velotrand::cloud {

inline constexpr auto kRequestLimit = std::chrono::seconds(15);

// Reads a successful answer's JSON into a record.
using ResultReader = std::function<std::expected<void, base::Error>(const base::json::Value&)>;

// The stream's callbacks; see Client::Stream.
struct StreamHandlers {
  std::function<void(Scan)> onScan;
  std::function<void(const std::string& status, const std::optional<base::Error>& err)> onStatus;
  std::function<void(std::vector<std::string> follow, bool followAll)> onFollow;  // may be empty
};

// The stream's time rules; tests shrink them.
struct StreamTiming {
  std::chrono::milliseconds firstBackoff = std::chrono::seconds(1);
  std::chrono::milliseconds maxBackoff = std::chrono::seconds(30);
  std::chrono::milliseconds handshakeLimit = std::chrono::seconds(15);
  std::chrono::milliseconds readLimit = std::chrono::seconds(60);
  std::size_t maxMessageBytes = 65536;
  // Waits between attempts; false when the context ended first.
  std::function<bool(const base::Context&, std::chrono::milliseconds)> sleep =
      [](const base::Context& ctx, std::chrono::milliseconds d) { return base::SleepFor(ctx, d); };
};

// The cloud's REST client for one base URL and device token. Read-only once
// built, so several tasks may share it.
struct Client {
  std::string BaseURL;  // without trailing "/"
  std::string Token;    // empty for the pairing requests
  std::shared_ptr<net::HttpClient> HTTP;

  // Builds the client of a saved pairing.
  static Client ForDevice(std::string_view baseURL, std::string token);

  // One request: `body` is sent as JSON when given; `result` reads a
  // successful, non-empty answer.
  std::expected<void, base::Error> Do(const base::Context& ctx, std::string_view method, std::string_view path,
                                      const std::optional<base::json::Value>& body, const ResultReader& result) const;

  std::expected<void, base::Error> RevokeMe(const base::Context& ctx) const;
  std::expected<Me, base::Error> GetMe(const base::Context& ctx) const;
  std::expected<std::vector<Peer>, base::Error> Peers(const base::Context& ctx) const;
  std::expected<AgentConfig, base::Error> Config(const base::Context& ctx) const;
  std::expected<void, base::Error> SetConfig(const base::Context& ctx, const AgentConfig& config) const;
  std::expected<LinkCode, base::Error> NewLinkCode(const base::Context& ctx) const;

  // The live stream's address: https becomes wss, http becomes ws.
  std::string StreamURL() const;
  // Holds the live stream until `ctx` ends (returns its reason) or the device
  // is revoked (returns ErrRevoked), reconnecting with back-off in between.
  base::Error Stream(const base::Context& ctx, const StreamHandlers& handlers, const StreamTiming& timing = {}) const;

 private:
  // One connection from handshake to close; returns why it ended.
  base::Error streamOnce(const base::Context& ctx, const StreamHandlers& handlers, const std::function<void()>& onReady,
                         const StreamTiming& timing) const;
};

// A cloud address as given, without the white space around it and without
// trailing slashes.
std::string TrimBaseURL(std::string_view text);

// The token-less client of a cloud address a user gave: https, or http to a loopback host.
std::expected<Client, base::Error> anonymous(std::string_view baseURL);
bool loopback(std::string_view host);

std::expected<Paired, base::Error> Pair(const base::Context& ctx, std::string_view baseURL, const std::string& code,
                                        const std::string& name, const std::string& installID);
std::expected<Paired, base::Error> Login(const base::Context& ctx, std::string_view baseURL, const std::string& email,
                                         const std::string& password, const std::string& name,
                                         const std::string& installID);

}  // namespace velotrand::cloud
