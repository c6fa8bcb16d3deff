/*
 * Turns one asynchronous connection into a blocking call. RunUntilDone spawns a coroutine on the
 * caller's io_context and runs that context on the calling thread until the work is over. Connect
 * is the step such a coroutine awaits first, over plain TCP or over a TLS stream built on the
 * context from NewClientTls. Network failures come back as error codes, which RunUntilDone turns
 * into a base::Error.
 */
#include "net/beast_session_linux.h"

#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velotrand::net {

namespace {

// Awaited operations hand back their error code in a tuple instead of throwing it.
constexpr auto kAwaitable = asio::as_tuple(asio::use_awaitable);

}  // namespace

std::shared_ptr<asio::ssl::context> NewClientTls() {
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  tls->set_default_verify_paths();
  tls->set_verify_mode(asio::ssl::verify_peer);
  return tls;
}

// When `tls` is given, `tcp` must be the stream beneath it, because the handshake runs over the
// connection made here.
asio::awaitable<beast::error_code> Connect(beast::tcp_stream& tcp, TlsStream* tls, const UrlParts& url) {
  asio::ip::tcp::resolver resolver(tcp.get_executor());
  auto [resolveError, endpoints] = co_await resolver.async_resolve(url.host, url.port, kAwaitable);
  if (resolveError) co_return resolveError;
  auto [connectError, endpoint] = co_await tcp.async_connect(endpoints, kAwaitable);
  if (connectError || tls == nullptr) co_return connectError;

  // Both names must be set before the handshake: the first tells the server which certificate to
  // present, the second makes OpenSSL match that certificate to the host. verify_peer alone would
  // accept a valid chain issued for another name.
  SSL* ssl = tls->native_handle();
  if (!SSL_set_tlsext_host_name(ssl, url.host.c_str()) || !SSL_set1_host(ssl, url.host.c_str())) {
    co_return beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
  }
  auto [handshakeError] = co_await tls->async_handshake(asio::ssl::stream_base::client, kAwaitable);
  co_return handshakeError;
}

std::expected<void, base::Error> RunUntilDone(asio::io_context& ioc, const base::Context& ctx,
                                              const std::function<asio::awaitable<beast::error_code>()>& work,
                                              const std::function<void()>& abort, const std::string& what) {
  std::optional<beast::error_code> result;
  std::exception_ptr failure;
  asio::co_spawn(ioc, work(), [&](std::exception_ptr e, beast::error_code ec) {
    failure = std::move(e);
    result = ec;
  });
  auto active = std::make_shared<bool>(true);  // touched only on this thread, inside the io_context
  {
    // The callback only posts, so `abort` touches the connection from the thread that runs the
    // io_context, whichever thread ends the Context.
    auto subscription = ctx.OnDone([&ioc, active, abort] {
      asio::post(ioc, [active, abort] {
        if (*active) abort();
      });
    });
    ioc.restart();
    ioc.run();
  }
  *active = false;
  // run() leaves the io_context stopped, and poll() would return at once without this restart.
  ioc.restart();
  ioc.poll();  // a late abort finds nothing to do

  // An empty `result` means that the io_context ran out before the work completed.
  const bool failed = failure || (result && *result) || !result;
  if (!failed) return {};
  // The Context's reason goes before the work's own error, since an aborted operation reports
  // little more than that it was cancelled. Work that succeeded has already returned, even if the
  // Context ended meanwhile.
  if (auto reason = ctx.Err()) return std::unexpected(base::Error::Wrap(what + ": " + reason->Message(), *reason));
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      return std::unexpected(base::Error(what + ": " + e.what()));
    }
  }
  return std::unexpected(base::Error(what + ": " + (result ? result->message() : std::string("interrumpido"))));
}

}  // namespace velotrand::net
