/*
 * A client WebSocket over Beast, plain or TLS by the template argument. DialWebSocket splits the
 * URL, picks the stream type and does the handshake; Read then returns one message per call. Each
 * connection has its own io_context, which runs inside the call that needs it, through
 * RunUntilDone. mu_ guards reading_ and closed_, through which Close and CloseNow learn that
 * another task is in Read; they then only shut the descriptor down and leave the stream to that
 * task.
 */
#include <sys/socket.h>

#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <array>
#include <mutex>

#include "base/random.h"
#include "base/time_limit.h"
#include "net/beast_session_linux.h"
#include "net/close_frame.h"
#include "net/websocket.h"

namespace velotrand::net {

namespace websocket = beast::websocket;

namespace {

// Hands errors back as values, so the coroutines can return them instead of throwing.
constexpr auto kAwaitable = asio::as_tuple(asio::use_awaitable);
constexpr auto kCloseWriteLimit = std::chrono::seconds(1);

template <class Next>
class beastWebSocket final : public WebSocket {
 public:
  explicit beastWebSocket(const std::shared_ptr<asio::ssl::context>& tls) : tls_(tls), ws_(makeStream()) {}
  ~beastWebSocket() override { CloseNow(); }

  std::expected<void, base::Error> Dial(const base::Context& ctx, const UrlParts& url, const WebSocketOptions& options);
  std::expected<std::string, base::Error> Read(const base::Context& ctx) override;
  void Close(int code, std::string_view reason) override;
  void CloseNow() override;

 private:
  static constexpr bool kSecure = std::is_same_v<Next, TlsStream>;

  websocket::stream<Next> makeStream() {
    if constexpr (kSecure) {
      return websocket::stream<Next>(ioc_, *tls_);
    } else {
      return websocket::stream<Next>(ioc_);
    }
  }
  beast::tcp_stream& tcp() { return beast::get_lowest_layer(ws_); }
  void dropSocket() {
    beast::error_code ignored;
    tcp().socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    tcp().socket().close(ignored);
  }

  asio::io_context ioc_;
  std::shared_ptr<asio::ssl::context> tls_;
  // Built by makeStream from ioc_ and tls_, so it must be declared after both.
  websocket::stream<Next> ws_;
  beast::flat_buffer buffer_;
  std::mutex mu_;
  bool reading_ = false;
  bool closed_ = false;
};

template <class Next>
std::expected<void, base::Error> beastWebSocket<Next>::Dial(const base::Context& ctx, const UrlParts& url,
                                                            const WebSocketOptions& options) {
  ws_.read_message_max(options.maxMessageBytes);
  // Beast calls this during the handshake, so it holds its own copy of the headers. set replaces,
  // so of two headers with one name the last is sent.
  ws_.set_option(websocket::stream_base::decorator([headers = options.headers](websocket::request_type& request) {
    for (const auto& [name, value] : headers) request.set(name, value);
  }));
  websocket::response_type response;
  beast::error_code handshakeError;
  // The Host field names the port only when it is not the default: "h" for port 443 on wss,
  // "h:8080" for port 8080.
  const bool defaultPort = url.port == (url.secure ? "443" : "80");
  const std::string host = defaultPort ? url.host : url.host + ":" + url.port;
  auto run = RunUntilDone(
      ioc_, ctx,
      [&]() -> asio::awaitable<beast::error_code> {
        TlsStream* tls = nullptr;
        if constexpr (kSecure) tls = &ws_.next_layer();
        if (auto ec = co_await Connect(tcp(), tls, url)) co_return ec;
        auto [ec] = co_await ws_.async_handshake(response, host, url.target, kAwaitable);
        // Kept aside because run gives only a base::Error. It stays clear when Connect fails, so
        // that case is not taken for a refused handshake.
        handshakeError = ec;
        co_return ec;
      },
      [this] { dropSocket(); }, "WebSocket " + url.host + url.target);
  if (run) return {};
  if (handshakeError == websocket::error::upgrade_declined) {
    const int status = static_cast<int>(response.result_int());
    return std::unexpected(
        base::Error::WithDetail("WebSocket: el servidor respondió " + std::to_string(status) + " al abrir la conexión",
                                HandshakeRefused(status)));
  }
  return std::unexpected(run.error());
}

template <class Next>
std::expected<std::string, base::Error> beastWebSocket<Next>::Read(const base::Context& ctx) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return std::unexpected(base::Error("WebSocket: la conexión ya está cerrada"));
    // Set under the lock that checks closed_, so a Close at the same moment either stops this Read
    // or finds reading_ set.
    reading_ = true;
  }
  beast::error_code readError;
  auto run = RunUntilDone(
      ioc_, ctx,
      [&]() -> asio::awaitable<beast::error_code> {
        auto [ec, size] = co_await ws_.async_read(buffer_, kAwaitable);
        readError = ec;
        co_return ec;
      },
      [this] { dropSocket(); }, "WebSocket");
  {
    std::lock_guard lock(mu_);
    reading_ = false;
  }
  if (!run) {
    if (readError == websocket::error::closed) {
      const auto& reason = ws_.reason();
      return std::unexpected(
          base::Error::WithDetail("WebSocket: el servidor cerró la conexión (" + std::to_string(reason.code) + ")",
                                  ClosedByPeer(reason.code, std::string(reason.reason.data(), reason.reason.size()))));
    }
    return std::unexpected(run.error());
  }
  std::string message = beast::buffers_to_string(buffer_.data());
  // async_read appends to the buffer, so without this the next message would begin with this one.
  buffer_.consume(buffer_.size());
  return message;
}

template <class Next>
void beastWebSocket<Next>::Close(int code, std::string_view reason) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    if (reading_) {
      // Another task waits in Read on this io_context: end it from the system's side.
      ::shutdown(tcp().socket().native_handle(), SHUT_RDWR);
      return;
    }
  }
  // The lock is released by now, but closed_ already turns away a new Read, so no other call runs
  // ioc_ during the write.
  const std::string frame = MaskedCloseFrame(code, reason);
  const base::TimeLimit limit(base::Context(), kCloseWriteLimit);
  (void)RunUntilDone(
      ioc_, limit.Context(),
      [&]() -> asio::awaitable<beast::error_code> {
        // Writes past the WebSocket layer, whose own close would also wait for the peer's answer.
        auto [ec, written] = co_await asio::async_write(ws_.next_layer(), asio::buffer(frame), kAwaitable);
        co_return ec;
      },
      [this] { dropSocket(); }, "WebSocket");
  dropSocket();
}

template <class Next>
void beastWebSocket<Next>::CloseNow() {
  std::lock_guard lock(mu_);
  // The socket is only shut down while a Read uses it; the destructor calls this again and then
  // closes it.
  if (reading_) {
    ::shutdown(tcp().socket().native_handle(), SHUT_RDWR);
  } else {
    dropSocket();
  }
  closed_ = true;
}

template <class Next>
std::expected<std::unique_ptr<WebSocket>, base::Error> dial(const base::Context& ctx, const UrlParts& url,
                                                            const WebSocketOptions& options) {
  // Made on the first call and shared by the later ones; the plain and the TLS form of dial each
  // have their own.
  static const auto tls = NewClientTls();
  auto socket = std::make_unique<beastWebSocket<Next>>(tls);
  if (auto dialed = socket->Dial(ctx, url, options); !dialed) return std::unexpected(dialed.error());
  return socket;
}

}  // namespace

std::expected<std::unique_ptr<WebSocket>, base::Error> DialWebSocket(const base::Context& ctx, const std::string& url,
                                                                     const WebSocketOptions& options) {
  auto parts = SplitUrl(url);
  if (!parts) return std::unexpected(parts.error());
  if (parts->secure) return dial<TlsStream>(ctx, *parts, options);
  return dial<beast::tcp_stream>(ctx, *parts, options);
}

}  // namespace velotrand::net
