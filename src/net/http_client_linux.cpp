/*
 * Performs HTTP exchanges with Boost.Beast, one new connection for each call. Do splits the URL,
 * prepares the message and the streams, and gives RunUntilDone a coroutine that connects and then
 * runs exchange over TLS or plain TCP. The time limit and the caller's Context act through the
 * same derived Context, whose end closes the socket. Calls on a shared client have only the
 * options and the TLS context in common.
 */
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>

#include <mutex>
#include <optional>

#include "base/time_limit.h"
#include "net/beast_session_linux.h"
#include "net/http_client.h"

namespace velotrand::net {

namespace http = beast::http;

namespace {

// Errors are returned in the tuple, so exchange can tell a failed body read from a failed request.
constexpr auto kAwaitable = asio::as_tuple(asio::use_awaitable);

class beastHttpClient final : public HttpClient {
 public:
  explicit beastHttpClient(HttpClientOptions options) : options_(options) {}

  std::expected<HttpResponse, base::Error> Do(const base::Context& ctx, const HttpRequest& request) override;

 private:
  // Loading the trusted roots takes a while: only clients that speak TLS do it, once.
  asio::ssl::context& tls() {
    // call_once lets concurrent first calls share one load: the others wait until tls_ is set.
    std::call_once(tlsLoaded_, [this] { tls_ = NewClientTls(); });
    return *tls_;
  }

  HttpClientOptions options_;
  std::once_flag tlsLoaded_;
  std::shared_ptr<asio::ssl::context> tls_;
};

http::request<http::string_body> buildRequest(const HttpRequest& request, const UrlParts& url) {
  // 11 is Beast's notation for HTTP/1.1.
  http::request<http::string_body> out{http::string_to_verb(request.method), url.target, 11};
  // The Host header names the port only when it is not the scheme's own: https with 443 gives just
  // the host, https with 8443 gives host:8443.
  const bool defaultPort = url.port == (url.secure ? "443" : "80");
  out.set(http::field::host, defaultPort ? url.host : url.host + ":" + url.port);
  // set() replaces, so a caller's Host header wins over the one above, and of two headers with the
  // same name the last one stays.
  for (const auto& [name, value] : request.headers) out.set(name, value);
  out.body() = request.body;
  // POST and PUT announce a length even without a body, as Content-Length: 0.
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") out.prepare_payload();
  return out;
}

// Reads the answer's header and at most `limit` bytes of its body; a failure
// while reading the body keeps what was read.
template <class Stream>
asio::awaitable<beast::error_code> exchange(Stream& stream, http::request<http::string_body>& request,
                                            std::size_t limit, const std::function<void(std::size_t)>& onBody,
                                            HttpResponse& response) {
  auto [writeError, written] = co_await http::async_write(stream, request, kAwaitable);
  if (writeError) co_return writeError;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Lifts the parser's own cap, which would turn a large answer into an error; the loop below
  // stops at `limit` instead.
  parser.body_limit(boost::none);
  auto [headerError, headerBytes] = co_await http::async_read_header(stream, buffer, parser, kAwaitable);
  if (headerError) co_return headerError;
  response.status = static_cast<int>(parser.get().result_int());
  for (const auto& field : parser.get()) {
    response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  // One read may pass the limit. With a limit of 10 and 8 bytes held, a piece of 5 makes 13:
  // onBody hears 10, and the resize below cuts the body to 10.
  while (!parser.is_done() && parser.get().body().size() < limit) {
    auto [readError, read] = co_await http::async_read_some(stream, buffer, parser, kAwaitable);
    // Not returned as an error: the caller still gets the status, the headers and the bytes so
    // far, also when the Context ended during the body.
    if (readError) break;
    if (onBody) onBody(std::min(parser.get().body().size(), limit));
  }
  response.body = std::move(parser.get().body());
  if (response.body.size() > limit) response.body.resize(limit);
  co_return beast::error_code{};
}

std::expected<HttpResponse, base::Error> beastHttpClient::Do(const base::Context& ctx, const HttpRequest& request) {
  const std::string what = request.method + " " + request.url;
  auto url = SplitUrl(request.url);
  if (!url) return std::unexpected(url.error());
  const base::TimeLimit limit(ctx, options_.timeout);
  const base::Context& callCtx = limit.Context();

  // Declared before the streams that use it, so that it is destroyed after them.
  asio::io_context ioc;
  beast::tcp_stream tcp(ioc);
  std::optional<TlsStream> tls;
  if (url->secure) tls.emplace(ioc, this->tls());
  // The TCP layer really in use: the one inside the TLS stream for https, otherwise `tcp`.
  // Connecting and aborting both go through it.
  beast::tcp_stream& plain = tls ? tls->next_layer() : tcp;
  auto message = buildRequest(request, *url);
  HttpResponse response;
  // The lambdas capture locals by reference, which holds because RunUntilDone returns only after
  // the io_context has stopped running.
  auto run = RunUntilDone(
      ioc, callCtx,
      [&]() -> asio::awaitable<beast::error_code> {
        if (auto ec = co_await Connect(plain, tls ? &*tls : nullptr, *url)) co_return ec;
        if (tls) co_return co_await exchange(*tls, message, options_.maxBodyBytes, options_.onBody, response);
        co_return co_await exchange(tcp, message, options_.maxBodyBytes, options_.onBody, response);
      },
      [&] {
        beast::error_code ignored;
        // Closing the socket makes its pending operations complete with an error, and that lets
        // the coroutine end.
        plain.socket().close(ignored);
      },
      what);
  if (!run) return std::unexpected(run.error());
  return response;
}

}  // namespace

std::shared_ptr<HttpClient> NewHttpClient(HttpClientOptions options) {
  return std::make_shared<beastHttpClient>(options);
}

}  // namespace velotrand::net
