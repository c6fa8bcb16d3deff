#pragma once

#include <chrono>
#include <cstddef>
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
#include "net/http_client.h"

namespace velotrand::net {

inline constexpr std::size_t kDefaultBodyCap = 65536;

// One request as the handler sees it.
struct ServerRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string target;  // path and query, as sent
  std::vector<Header> headers;
  std::string body;           // at most the request's body cap
  bool bodyTooLarge = false;  // the client sent more than the cap; the rest was not read
  // When the server had the whole request; it may wait for a handler thread after that.
  std::chrono::steady_clock::time_point receivedAt = std::chrono::steady_clock::now();

  // The first value of a header, compared without regard to case; empty when absent.
  std::string HeaderValue(std::string_view name) const;
  // How many headers of that name the request has.
  std::size_t HeaderCount(std::string_view name) const;
};

struct ServerReply {
  int status = 200;
  std::vector<Header> headers;
  std::string body;  // not sent for HEAD requests; Content-Length still tells its size
  // When set, sent instead of `body`: a large reply that many requests send as it is.
  std::shared_ptr<const std::string> sharedBody;
  // When set, sent instead of `body`, piece by piece as it is made (chunked):
  // each call, on a handler thread, makes the next piece, and an empty piece
  // ends the body. The request's context lasts until then. An error, or the
  // client going away, cuts the connection, so that the client sees the body
  // incomplete rather than short.
  std::function<std::expected<std::string, base::Error>(const base::Context&)> stream;
  // Run on the server's I/O thread once the reply was written, or could not be;
  // it must return at once.
  std::function<void()> afterSent;

  // Replaces every header of that name (compared without regard to case) with one value.
  void SetHeader(std::string_view name, std::string value);
  std::string HeaderValue(std::string_view name) const;
};

// Runs on one of the server's handler threads. The context ends when the
// client goes away or when the handler has returned.
using ServerHandler = std::function<ServerReply(const ServerRequest&, const base::Context&)>;
// Looks at a request's method, target and headers before any of its body is
// read: a reply refuses the request (it is sent and the connection closed).
using ServerScreen = std::function<std::optional<ServerReply>(const ServerRequest& head)>;

struct ServerOptions {
  // From the moment the server waits for a request until its headers are complete.
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(5);
  // From the end of the headers until the last body byte.
  std::chrono::milliseconds bodyTimeout = std::chrono::seconds(10);
  // For the client to take each whole reply.
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(10);
  // Connections open at once. A connection past them takes the place of the
  // one that has waited longest for a request, which is closed; when none may
  // be closed, the new one gets a 503 and is closed.
  std::size_t maxConnections = 64;
  // A connection idle between requests may be closed so at once; one that has
  // brought no whole request yet (the first, or part of the next), only when it
  // has waited this long.
  std::chrono::milliseconds requestGrace = std::chrono::seconds(1);
  // Threads that run handlers, at most; requests past them wait for a free one. They
  // start as requests come and end after handlerIdle without one.
  std::size_t handlerThreads = 8;
  std::chrono::milliseconds handlerIdle = std::chrono::seconds(30);
  ServerScreen screen;
  // Requests whose handler answers from memory at once, never waiting for the
  // network, the disk or a person: handled on the I/O thread itself, without
  // the hand-over to a handler thread and back. Unset: none.
  std::function<bool(const ServerRequest& head)> quick;
  // How many body bytes a request may bring, decided from its method, target
  // and headers; unset means kDefaultBodyCap for every request.
  std::function<std::size_t(const ServerRequest& head)> bodyCap;
};

// Detail of a listener that could not be opened because another socket holds the address.
struct AddressInUse : base::ErrorDetail {};

// A listening TCP socket, opened before anything is served on it.
class Listener {
 public:
  // `address` is a numeric IP address; port 0 picks a free port.
  static std::expected<Listener, base::Error> Open(const std::string& address, std::uint16_t port);
  std::uint16_t Port() const;

  struct State;

 private:
  explicit Listener(std::shared_ptr<State> state) : state_(std::move(state)) {}
  friend class HttpServer;
  std::shared_ptr<State> state_;
};

// An HTTP/1.1 server with keep-alive. One thread reads and writes every
// connection; handlers run on a fixed set of threads of their own, so a slow
// handler holds up only its own connection until every handler thread is busy.
class HttpServer {
 public:
  static std::unique_ptr<HttpServer> Start(Listener listener, ServerHandler handler, ServerOptions options = {});
  // Stops accepting, ends the contexts of running requests and waits for their handlers.
  ~HttpServer();
  // Stops as the destructor does, so that Wait returns while the server still exists.
  void Stop();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t Port() const;
  // Blocks until the server stops; the error that stopped it, if any.
  std::expected<void, base::Error> Wait();

  struct Impl;

 private:
  explicit HttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace velotrand::net
