#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "base/error.h"
#include "cloud.h"
#include "faults.h"
#include "router.h"

namespace velotrand::devcloud {

struct ServerSetup {
  std::string host;
  std::uint16_t port = 0;
  int threads = 2;
  std::chrono::milliseconds heartbeat{20'000};  // 0: no heartbeat messages on the live stream
  bool log = true;
};

// The network side: listens, reads HTTP requests, applies REST faults, hands
// requests to the router and live-stream upgrades to stream sessions.
class HttpServer {
 public:
  static std::expected<std::unique_ptr<HttpServer>, base::Error> Start(const ServerSetup& setup, Router& router,
                                                                       Cloud& cloud, Faults& faults);
  // Stops listening, drops every connection and joins the threads.
  ~HttpServer();
  std::uint16_t Port() const;

  struct Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velotrand::devcloud
