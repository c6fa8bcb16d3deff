#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/error.h"

namespace velotrand::devcloud {

struct DevCloudOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;                       // 0 picks a free port
  const base::Clock* clock = nullptr;           // expiry of codes; the real clock when null
  std::string demoPassword = "velotrand-demo";  // of demo@velotrand.test and of new organisations
  std::chrono::milliseconds heartbeat{20'000};  // a "heartbeat" message on idle streams; 0: none
  bool log = false;                             // log what it does through base::Log
  std::string downloads;  // a folder served under /agente/ (update feeds, installers); empty: none
};

class StreamHub;
class Faults;
class Cloud;
class Router;
class HttpServer;

// The stand-in cloud, serving on its own threads until destroyed. Everything
// else (development operations included) goes over HTTP at BaseURL().
class DevCloud {
 public:
  static std::expected<std::unique_ptr<DevCloud>, base::Error> Start(const DevCloudOptions& options = {});
  ~DevCloud();
  DevCloud(const DevCloud&) = delete;
  DevCloud& operator=(const DevCloud&) = delete;

  // "http://127.0.0.1:PORT", without a trailing "/".
  std::string BaseURL() const;
  std::uint16_t Port() const;

 private:
  explicit DevCloud(const DevCloudOptions& options);

  std::string host_;
  std::unique_ptr<StreamHub> hub_;
  std::unique_ptr<Faults> faults_;
  std::unique_ptr<Cloud> cloud_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<HttpServer> server_;  // last: stopped first
};

}  // namespace velotrand::devcloud
