#pragma once

// The connection side of HttpServer, shared by its accept loop and its tests.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "base/context.h"
#include "base/worker_pool.h"
#include "net/http_server.h"

namespace velotrand::net {

using SteadyTime = std::chrono::steady_clock::time_point;

class ServerConnection;

// What every connection of one server shares.
struct ServerShared {
  ServerHandler handler;
  ServerOptions options;
  base::Context root;
  base::CancelFunc stopRoot;
  std::unique_ptr<base::WorkerPool> workers;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> requestsSinceTrim{0};    // requests since memory was last handed back
  std::chrono::steady_clock::time_point trimmedAt;  // touched on the I/O thread only
  std::atomic<bool> stopping{false};
  std::vector<std::weak_ptr<ServerConnection>> served;  // I/O thread only

  // Keeps a new connection in `served`.
  void enroll(std::weak_ptr<ServerConnection> connection);
  // Before a connection past the cap is served: closes the connection that has
  // waited longest for a request, if one may be closed (see
  // ServerOptions::requestGrace). False when every connection is busy, so the
  // new one must be refused. On the I/O thread.
  bool MakeRoom();
};

// Serves one accepted connection until it closes.
void ServeConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerShared> shared);

// Answers a connection past the server's cap with a 503 and closes it.
void RefuseConnection(boost::asio::ip::tcp::socket socket);

}  // namespace velotrand::net
