/*
 * Keeps a WebSocket to the cloud open and passes its messages to the handlers. Stream loops over
 * streamOnce, which dials, lets readUntilFailure consume messages and translates the reason for
 * the end. Stream then either stops, for an ended context or a revoked device, or waits and dials
 * again. Handlers run inside the read loop, so a slow one delays the next read.
 */
#include <algorithm>

#include "base/time_limit.h"
#include "cloud/client.h"
#include "cloud/errors.h"
#include "net/websocket.h"

namespace velotrand::cloud {

namespace {

constexpr int kCloseInvalidData = 1007;
constexpr int kCloseRevoked = 4401;
constexpr int kStatusUnauthorized = 401;
constexpr int kStatusForbidden = 403;

bool closedAsRevoked(const base::Error& err) {
  const auto* closed = err.As<net::ClosedByPeer>();
  return closed != nullptr && closed->code == kCloseRevoked;
}

// Hands every message on until a read fails; returns that failure.
base::Error readUntilFailure(net::WebSocket& socket, const base::Context& ctx, const StreamHandlers& handlers,
                             const std::function<void()>& onReady, std::chrono::milliseconds readLimit) {
  for (;;) {
    // The lambda drops the time limit as soon as Read returns, so each read gets a fresh readLimit
    // and time spent in handlers does not count against it.
    auto text = [&] {
      const base::TimeLimit read(ctx, readLimit);
      return socket.Read(read.Context());
    }();
    if (!text) return text.error();
    auto m = DecodeStreamMessage(*text);
    if (!m) {
      // One message that cannot be decoded ends the connection; Stream then reconnects.
      socket.Close(kCloseInvalidData, "failed to unmarshal JSON");
      return m.error();
    }
    if (m->Type == "ready") {
      // Runs before onFollow, so the caller hears "connected" before the follow list arrives.
      onReady();
      if (handlers.onFollow) handlers.onFollow(m->Follow, m->FollowAll);
    } else if (m->Type == "follow") {
      if (handlers.onFollow) handlers.onFollow(m->Follow, m->FollowAll);
    } else if (m->Type == "scan") {
      handlers.onScan(std::move(m->Scan));
    }
  }
}

}  // namespace

std::string Client::StreamURL() const {
  std::string url = BaseURL;
  if (url.starts_with("https://")) {
    // 8 and 7 are the lengths of the prefixes cut off.
    url = "wss://" + url.substr(8);
  } else if (url.starts_with("http://")) {
    url = "ws://" + url.substr(7);
  }
  return url + "/v1/agent/stream";
}

base::Error Client::Stream(const base::Context& ctx, const StreamHandlers& handlers, const StreamTiming& timing) const {
  auto backoff = timing.firstBackoff;
  for (;;) {
    handlers.onStatus(kStatusConnecting, std::nullopt);
    auto onReady = [&] {
      // The back-off resets on the "ready" message, not on the handshake, so a cloud that accepts
      // and then drops connections still meets growing waits.
      backoff = timing.firstBackoff;
      handlers.onStatus(kStatusConnected, std::nullopt);
    };
    base::Error err = streamOnce(ctx, handlers, onReady, timing);
    // Checked before the error itself, since an ended context also breaks the connection and the
    // caller is owed the context's reason.
    if (auto reason = ctx.Err()) return *reason;
    if (err.Is(ErrRevoked())) {
      handlers.onStatus(kStatusRevoked, err);
      return err;
    }
    handlers.onStatus(kStatusDisconnected, err);
    // A replacement sleep may return false only once the context has ended, because the reason is
    // dereferenced here.
    if (!timing.sleep(ctx, backoff)) return *ctx.Err();
    // With the default timing the waits are 1, 2, 4, 8, 16 and then 30 seconds.
    backoff = std::min(backoff * 2, timing.maxBackoff);
  }
}

base::Error Client::streamOnce(const base::Context& ctx, const StreamHandlers& handlers,
                               const std::function<void()>& onReady, const StreamTiming& timing) const {
  net::WebSocketOptions options{{{"Authorization", "Bearer " + Token}}, timing.maxMessageBytes};
  // The handshake limit covers the dialling only; reads have their own.
  auto socket = [&] {
    const base::TimeLimit handshake(ctx, timing.handshakeLimit);
    return net::DialWebSocket(handshake.Context(), StreamURL(), options);
  }();
  if (!socket) {
    const auto* refused = socket.error().As<net::HandshakeRefused>();
    // 403 ends the stream for good, while 401 below is reported and retried.
    if (refused != nullptr && refused->status == kStatusForbidden) return ErrRevoked();
    // Not the end of this PC's access, so the stream tries again; but the user learns
    // that the cloud refused this PC, not that the internet is down.
    if (refused != nullptr && refused->status == kStatusUnauthorized) {
      return MakeAPIError(refused->status, "unauthorized", kRevokedSentence);
    }
    return socket.error();
  }
  const base::Error ended = readUntilFailure(**socket, ctx, handlers, onReady, timing.readLimit);
  (*socket)->CloseNow();
  return closedAsRevoked(ended) ? ErrRevoked() : ended;
}

}  // namespace velotrand::cloud
