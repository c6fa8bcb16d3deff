#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"

namespace velotrand::net {

// Detail of a refused opening handshake: the HTTP status of the answer.
struct HandshakeRefused : base::ErrorDetail {
  explicit HandshakeRefused(int status) : status(status) {}
  int status;
};

// Detail of a read that ended because the peer sent a close frame.
struct ClosedByPeer : base::ErrorDetail {
  ClosedByPeer(int code, std::string reason) : code(code), reason(std::move(reason)) {}
  int code;
  std::string reason;
};

struct WebSocketOptions {
  std::vector<Header> headers;             // sent with the opening handshake
  std::size_t maxMessageBytes = 1u << 20;  // a larger incoming message is a read error
};

// A client WebSocket connection. Read may run on one task while Close or
// CloseNow is called from another.
class WebSocket {
 public:
  virtual ~WebSocket() = default;
  // The next data message (text or binary). Fails when `ctx` ends, when the
  // message is too large, when the peer closes (the error carries ClosedByPeer)
  // or when the connection breaks.
  virtual std::expected<std::string, base::Error> Read(const base::Context& ctx) = 0;
  // Sends a close frame with `code` and `reason` and drops the connection without waiting for the answer.
  virtual void Close(int code, std::string_view reason) = 0;
  // Drops the connection at once.
  virtual void CloseNow() = 0;
};

// Opens a connection to a ws://, wss://, http:// or https:// URL (http is
// taken as ws and https as wss). A handshake that the server answers with
// another status than 101 fails with an error that carries HandshakeRefused.
// `ctx` bounds the handshake only.
std::expected<std::unique_ptr<WebSocket>, base::Error> DialWebSocket(const base::Context& ctx, const std::string& url,
                                                                     const WebSocketOptions& options);

}  // namespace velotrand::net
