/*
 * Opens WebSocket connections over WinHTTP, reads whole messages from them and closes them.
 * Dialing has a fixed order: crack the URL, open a request, mark it as an upgrade, send it, check
 * the status, then trade the request for a WebSocket handle. Receives use the main slot of the
 * socket's AsyncHandle and the close frame uses the shutdown slot, so each has its own buffer.
 */
#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/time_limit.h"
#include "base/utf.h"
#include "net/websocket.h"
#include "net/winhttp_error_win.h"
#include "net/winhttp_request_win.h"

namespace velotrand::net {

namespace {

using Slot = AsyncHandle::Slot;

// The size of the receive buffer and the most that one receive asks for; Read joins longer
// messages from several receives.
constexpr DWORD kReceiveChunk = 64 * 1024;
constexpr std::size_t kMaxCloseReason = WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH;
// Bounds how long Close can be held up by a peer that does not take the frame.
constexpr auto kCloseSendLimit = std::chrono::seconds(1);

class winWebSocket final : public WebSocket {
 public:
  winWebSocket(WinHttpHandle connection, AsyncHandlePtr socket, std::size_t maxMessageBytes)
      : connection_(std::move(connection)), socket_(std::move(socket)), maxMessageBytes_(maxMessageBytes) {
    // Sized once, because Read hands WinHTTP a pointer into this buffer and nextReceiveSize counts
    // on its full length.
    socket_->Buffer(Slot::kMain).assign(kReceiveChunk, '\0');
  }
  // Sends no close frame: a peer gets a code and reason only if Close ran before.
  ~winWebSocket() override { CloseNow(); }

  std::expected<std::string, base::Error> Read(const base::Context& ctx) override;
  void Close(int code, std::string_view reason) override;
  void CloseNow() override { socket_->Close(); }

 private:
  DWORD nextReceiveSize(std::size_t received) const;
  base::Error closedByPeer();
  void sendClose(int code, std::string_view reason);

  WinHttpHandle connection_;
  AsyncHandlePtr socket_;  // declared after the connection: closed first
  const std::size_t maxMessageBytes_;
  std::mutex closeMu_;
  // Guarded by closeMu_. Once set it stays set, so at most one close frame is tried.
  bool closing_ = false;
};

// One byte more than the limit allows is enough to tell an oversized message.
DWORD winWebSocket::nextReceiveSize(std::size_t received) const {
  // Read fails as soon as the limit is passed, so `received` is never above it and the subtraction
  // cannot wrap. With a limit of 100000, the first receive asks for 65536 bytes; once those are
  // in, 34464 are left and the next asks for 34465.
  const std::size_t left = maxMessageBytes_ - received;
  return left < kReceiveChunk ? static_cast<DWORD>(left + 1) : kReceiveChunk;
}

// Appends pieces until one is marked as the end of a message. All calls share one slot and one
// buffer, so reads must not overlap.
std::expected<std::string, base::Error> winWebSocket::Read(const base::Context& ctx) {
  std::vector<char>& buffer = socket_->Buffer(Slot::kMain);
  std::string message;
  for (;;) {
    const DWORD want = nextReceiveSize(message.size());
    auto received = socket_->Run(Slot::kMain, ctx, "WebSocket", [&](HINTERNET handle) {
      return ::WinHttpWebSocketReceive(handle, buffer.data(), want, socket_->ReceivedBytes(), socket_->ReceivedType());
    });
    if (!received) return std::unexpected(received.error());
    // A close frame ends the read even in mid-message, and the pieces gathered so far are dropped.
    if (received->bufferType == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) return std::unexpected(closedByPeer());
    message.append(buffer.data(), received->bytes);
    // A message of exactly the limit passes. Beyond it the connection goes too, since the next
    // receive could start in the middle of this message.
    if (message.size() > maxMessageBytes_) {
      CloseNow();
      return std::unexpected(
          base::Error("WebSocket: mensaje de más de " + std::to_string(maxMessageBytes_) + " bytes"));
    }
    // These two types mark the last or only piece; the fragment types go round the loop again.
    // Text and binary are returned alike.
    if (received->bufferType == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE ||
        received->bufferType == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE) {
      return message;
    }
  }
}

base::Error winWebSocket::closedByPeer() {
  USHORT code = WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS;
  char reason[kMaxCloseReason] = {};
  DWORD length = 0;
  const DWORD error = socket_->Query([&](HINTERNET handle) {
    return ::WinHttpWebSocketQueryCloseStatus(handle, &code, reason, sizeof reason, &length);
  });
  // After a failed query the length need not match what is in `reason`, so the reason is taken as
  // empty.
  if (error) length = 0;
  // A close frame without a code reads as 0 on some WinHTTPs.
  if (error || code == 0) code = WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS;
  return base::Error::WithDetail("WebSocket: el servidor cerró la conexión (" + std::to_string(code) + ")",
                                 ClosedByPeer(code, std::string(reason, std::min<DWORD>(length, sizeof reason))));
}

void winWebSocket::Close(int code, std::string_view reason) {
  {
    // The lock covers only the flag, so a second caller returns at once instead of waiting while
    // the frame is sent.
    std::lock_guard lock(closeMu_);
    if (closing_) return;
    closing_ = true;
  }
  // The frame has to go first, as it needs the handle that CloseNow closes. CloseNow follows even
  // if sending failed.
  sendClose(code, reason);
  CloseNow();
}

// Waits for the frame to be written, not for the peer's answer.
void winWebSocket::sendClose(int code, std::string_view reason) {
  // WinHTTP may read the reason after the call has returned, so it is copied into the slot's
  // buffer, which does not depend on the caller's view.
  std::vector<char>& text = socket_->Buffer(Slot::kShutdown);
  text.assign(reason.begin(), reason.begin() + std::min(reason.size(), kMaxCloseReason));
  const base::TimeLimit limit(base::Context(), kCloseSendLimit);
  (void)socket_->Run(Slot::kShutdown, limit.Context(), "WebSocket", [&](HINTERNET handle) {
    // ERROR_IO_PENDING is the normal start of asynchronous work and becomes 0; NO_ERROR means the
    // work is already done and becomes kCompletedAtOnce, so that Run can tell them apart.
    const DWORD error = ::WinHttpWebSocketShutdown(
        handle, static_cast<USHORT>(code), text.empty() ? nullptr : text.data(), static_cast<DWORD>(text.size()));
    if (error == ERROR_IO_PENDING) return DWORD{0};
    return error == NO_ERROR ? AsyncHandle::kCompletedAtOnce : error;
  });
}

// ws and wss are the http and https of WinHTTP's URL parser.
std::string httpForm(const std::string& url) {
  const std::string scheme = base::AsciiLower(url.substr(0, url.find(':')));
  if (scheme == "ws") return "http" + url.substr(2);
  if (scheme == "wss") return "https" + url.substr(3);
  return url;
}

std::expected<AsyncHandlePtr, base::Error> completeUpgrade(AsyncHandle& request, std::string_view what) {
  // Made before the upgrade, because the new handle needs this object's context value from the
  // start.
  auto socket = AsyncHandle::Make(AsyncHandle::Kind::kWebSocket);
  HINTERNET handle = nullptr;
  const DWORD error = request.Query([&](HINTERNET requestHandle) {
    // Reads wait as long as their own Context allows, not the handshake's limit.
    ::WinHttpSetTimeouts(requestHandle, 0, 0, 0, 0);
    handle = ::WinHttpWebSocketCompleteUpgrade(requestHandle, socket->ContextValue());
    return handle ? DWORD{0} : ::GetLastError();
  });
  if (!handle) return std::unexpected(WinHttpError(what, error));
  socket->Own(WinHttpHandle(handle));
  return socket;
}

}  // namespace

std::expected<std::unique_ptr<WebSocket>, base::Error> DialWebSocket(const base::Context& ctx, const std::string& url,
                                                                     const WebSocketOptions& options) {
  const std::string what = "WebSocket " + url;
  auto cracked = CrackUrl(httpForm(url));
  if (!cracked) return std::unexpected(cracked.error());
  auto opened = OpenRequest("GET", *cracked, ctx);
  if (!opened) return std::unexpected(opened.error());
  AsyncHandle& request = *opened->request;
  // Has to be set before the request is sent, as it makes WinHTTP ask for the upgrade in the
  // handshake.
  const DWORD upgrade = request.Query([](HINTERNET handle) {
    return ::WinHttpSetOption(handle, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) ? 0 : ::GetLastError();
  });
  if (upgrade) return std::unexpected(WinHttpError(what, upgrade));
  if (auto sent = SendRequest(request, ctx, what, options.headers, ""); !sent) return std::unexpected(sent.error());
  // Redirects are off for these requests, so a 3xx answer ends here as a refusal too.
  if (const int status = ResponseStatus(request); status != HTTP_STATUS_SWITCH_PROTOCOLS) {
    return std::unexpected(
        base::Error::WithDetail(what + ": el servidor respondió " + std::to_string(status) + " al abrir la conexión",
                                HandshakeRefused(status)));
  }
  auto socket = completeUpgrade(request, what);
  if (!socket) return std::unexpected(socket.error());
  // The connection moves into the WebSocket and lives as long as it does; the request is closed
  // with `opened` on return, its work done after the upgrade.
  return std::make_unique<winWebSocket>(std::move(opened->connection), std::move(*socket), options.maxMessageBytes);
}

}  // namespace velotrand::net
