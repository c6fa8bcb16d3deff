#pragma once

// Plumbing shared by the Linux transports: one connection driven by its own
// io_context on the calling thread, so that a Context can cancel it by
// posting to that io_context from any thread.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "base/context.h"
#include "base/error.h"
#include "net/url_parts.h"

namespace velotrand::net {

namespace asio = boost::asio;
namespace beast = boost::beast;

using TlsStream = asio::ssl::stream<beast::tcp_stream>;

// A TLS context that verifies the peer against the system's trusted roots
// (SSL_CERT_FILE and SSL_CERT_DIR are honoured).
std::shared_ptr<asio::ssl::context> NewClientTls();

// Resolves and connects `tcp` to the URL's host and port; when `tls` is given,
// also makes the TLS handshake with SNI and host name verification.
asio::awaitable<beast::error_code> Connect(beast::tcp_stream& tcp, TlsStream* tls, const UrlParts& url);

// Runs `work` on `ioc` on this thread until it finishes or `ctx` ends; on the
// end of `ctx`, `abort` runs on the io_context's thread. Returns the error of
// `work`, or the Context's reason wrapped when it ended first.
std::expected<void, base::Error> RunUntilDone(asio::io_context& ioc, const base::Context& ctx,
                                              const std::function<asio::awaitable<beast::error_code>()>& work,
                                              const std::function<void()>& abort, const std::string& what);

}  // namespace velotrand::net
