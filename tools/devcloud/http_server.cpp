/*
 * Accepts TCP connections and answers HTTP on them, or hands them over as live streams. Each
 * connection gets an HttpSession that loops through read, onRead, answer and send until one side
 * ends it; a WebSocket upgrade leaves the loop and passes the socket to a stream session. REST
 * requests under /v1/ first pass through Faults, which can delay or replace the router's answer. A
 * few threads share one io_context, and a strand per connection keeps its handlers from running at
 * the same time.
 */
#include "http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <array>
#include <optional>
#include <thread>
#include <vector>

#include "base/log.h"
#include "stream_session.h"

namespace velotrand::devcloud {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// 1 MiB; the 413 message states the same limit.
constexpr std::uint64_t kBodyLimit = 1 << 20;
constexpr auto kIdleLimit = std::chrono::seconds(60);
constexpr auto kWriteLimit = std::chrono::seconds(30);
constexpr auto kDrainLimit = std::chrono::seconds(5);
constexpr std::string_view kStreamPath = "/v1/agent/stream";

// What the sessions share. They hold it by reference, so it has to outlive them.
struct Services {
  Router& router;
  Cloud& cloud;
  Faults& faults;
  StreamSettings stream;
  bool log;
};

Request toRequest(const http::request<http::string_body>& req) {
  Request out;
  out.method = std::string(req.method_string());
  const std::string_view target = req.target();
  const auto question = target.find('?');
  // Without "?" the position is npos and the whole target is the path. "/v1/a?x=1" splits into
  // "/v1/a" and "x=1". Nothing is percent-decoded here.
  out.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) out.query = std::string(target.substr(question + 1));
  out.authorization = std::string(req[http::field::authorization]);
  out.body = req.body();
  return out;
}

http::response<http::string_body> toResponse(const Reply& reply, unsigned version, bool keepAlive) {
  http::response<http::string_body> res{static_cast<http::status>(reply.status), version};
  res.set(http::field::server, "velotrand-devcloud");
  res.set(http::field::cache_control, "no-store");
  if (!reply.contentType.empty()) res.set(http::field::content_type, reply.contentType);
  res.body() = reply.body;
  res.keep_alive(keepAlive);
  // Sets Content-Length from the body. Statuses below 200 and 204 must not carry that header, so
  // they skip it.
  if (reply.status != 204 && reply.status >= 200) res.prepare_payload();
  return res;
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // The delay timer uses the socket's executor, its strand, so its handler cannot overlap the read
  // and write handlers.
  HttpSession(tcp::socket socket, const Services& services)
      : stream_(std::move(socket)), services_(services), delay_(stream_.get_executor()) {}

  void Run() {
    // Moves the first read onto the connection's strand. It cannot be in the constructor, because
    // shared_from_this needs a shared_ptr that already owns the object.
    asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&HttpSession::read, shared_from_this()));
  }

 private:
  void read() {
    // A Beast parser handles one message only, so each request gets a new one. buffer_ is kept, as
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kIdleLimit);
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
  }

  void onRead(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) return shutdown();
    // Has to come before the category test below, which would also match this error and answer
    // 400. The rest of the body is still unread, so the connection cannot be reused.
    if (ec == http::error::body_limit) {
      return send(ErrorReply(413, "body_too_large", "El cuerpo del pedido pasa de 1 MiB."), 11, false);
    }
    // Comparing categories catches every HTTP parse error of Beast, not just bad_method. request_
    // does not hold this request yet, so the version is given as 11, HTTP/1.1.
    if (ec && ec.category() == http::make_error_code(http::error::bad_method).category()) {
      return send(ErrorReply(400, "bad_request", "El pedido HTTP no se entiende."), 11, false);
    }
    if (ec) return;  // timed out or broken: the connection is dropped
    request_ = parser_->release();
    if (beast::websocket::is_upgrade(request_)) return upgrade();
    Request request = toRequest(request_);
    std::optional<RestFault> fault;
    // Development routes are neither counted nor faulted, so /dev/faults/clear keeps working
    // whatever rules are armed.
    if (request.path.starts_with("/v1/")) {
      fault =
          services_.faults.TakeRest(request.method, request.path, services_.cloud.PcIdOfToken(BearerToken(request)));
    }
    if (fault && services_.log) {
      base::Log("devcloud: falla simulada en " + request.method + " " + request.path + " (espera " +
                std::to_string(fault->delayMs) + " ms, estado " + std::to_string(fault->status) + ")");
    }
    if (!fault || fault->delayMs == 0) return answer(request, fault);
    delay_.expires_after(std::chrono::milliseconds(fault->delayMs));
    // The handler owns the request and a copy of the rule, and its shared_ptr keeps the session
    // alive during the wait.
    delay_.async_wait([self = shared_from_this(), request = std::move(request), fault](beast::error_code ec) {
      if (!ec) self->answer(request, fault);
    });
  }

  void answer(const Request& request, const std::optional<RestFault>& fault) {
    // Status 0 marks a rule that only delays: the router is asked after the wait, so the answer
    // reflects the state at that moment.
    const Reply reply = fault && fault->status != 0 ? FaultReply(*fault) : services_.router.Handle(request);
    if (services_.log && reply.status >= 400) {
      base::Log("devcloud: " + request.method + " " + request.path + " -> " + std::to_string(reply.status));
    }
    send(reply, request_.version(), request_.keep_alive());
  }

  void send(const Reply& reply, unsigned version, bool keepAlive) {
    // async_write needs the message to exist until it finishes, so the handler shares ownership of
    // it.
    auto res = std::make_shared<http::response<http::string_body>>(toResponse(reply, version, keepAlive));
    stream_.expires_after(kWriteLimit);
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (!res->keep_alive()) return self->shutdown();
      // The next request is read only after this answer is fully written, which keeps answers in
      // request order.
      self->read();
    });
  }

  // Upgrade requests arrive here before TakeRest, so REST rules do not affect them and they are
  // not counted.
  void upgrade() {
    const Request request = toRequest(request_);
    if (request.path != kStreamPath) {
      return send(ErrorReply(404, "not_found", "No existe la dirección " + request.path + "."), 11, false);
    }
    // Decided while the connection is still plain HTTP, so a refusal can be sent as an ordinary
    // reply.
    auto admitted = services_.cloud.Admit(BearerToken(request));
    if (!admitted) {
      if (services_.log) base::Log("devcloud: flujo rechazado: " + admitted.error().Message());
      return send(ErrorReply(admitted.error()), request_.version(), false);
    }
    // Drops the HTTP deadline before the socket leaves. Afterwards this session has no socket and
    // starts nothing more, so it ends with the current handler.
    stream_.expires_never();
    StartStreamSession(stream_.release_socket(), std::move(request_), *admitted, services_.cloud, services_.stream);
  }

  // Ends the connection gracefully: stops sending, then reads and drops whatever the
  // client still sends (say, the rest of a body over the limit) until it closes, so
  // the client gets to read the answer instead of a reset.
  void shutdown() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    // Set once and not renewed per read, so a client that keeps sending is cut off after 5
    // seconds.
    stream_.expires_after(kDrainLimit);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // Any error, including the client closing or the deadline, ends the loop; the last
      // shared_ptr then goes and the socket closes.
      if (!ec) self->drain();
    });
  }

  beast::tcp_stream stream_;
  const Services& services_;
  asio::steady_timer delay_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  // Kept after onRead because answer() still needs its version and keep-alive flag.
  http::request<http::string_body> request_;
  std::array<char, 16 * 1024> scratch_;
};

}  // namespace

// Member order matters: destroying ioc also destroys the handlers waiting in it, and with them
// their sessions, which refer to services. So services is declared first and destroyed last.
struct HttpServer::Impl {
  Impl(const ServerSetup& setup, Router& router, Cloud& cloud, Faults& faults)
      : services{router, cloud, faults, StreamSettings{setup.heartbeat, setup.log}, setup.log}, acceptor(ioc) {}

  void accept() {
    // Each socket gets its own strand, so connections run in parallel while one connection's
    // handlers do not.
    acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      // Nothing else stores the session; its pending handlers keep it alive.
      if (!ec) std::make_shared<HttpSession>(std::move(socket), services)->Run();
      // A failed accept affects that connection only, so the loop goes on; just a cancelled one
      // ends it.
      accept();
    });
  }

  Services services;
  asio::io_context ioc;
  tcp::acceptor acceptor;
  std::vector<std::thread> threads;
};

namespace {

std::expected<asio::ip::address, base::Error> hostAddress(const std::string& host) {
  if (host == "localhost") return asio::ip::make_address_v4("127.0.0.1");
  beast::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) return std::unexpected(base::Error("devcloud: «" + host + "» no es una dirección IP"));
  return address;
}

std::expected<void, base::Error> listen(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  beast::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Has to be set before bind to have an effect. Each step runs only if the one before succeeded,
  // so ec keeps the first failure.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) return {};
  return std::unexpected(base::Error("devcloud: no se pudo escuchar en " + endpoint.address().to_string() + ":" +
                                     std::to_string(endpoint.port()) + ": " + ec.message()));
}

}  // namespace

std::expected<std::unique_ptr<HttpServer>, base::Error> HttpServer::Start(const ServerSetup& setup, Router& router,
                                                                          Cloud& cloud, Faults& faults) {
  auto address = hostAddress(setup.host);
  if (!address) return std::unexpected(address.error());
  auto impl = std::make_unique<Impl>(setup, router, cloud, faults);
  // Done before any thread starts, so a port in use is returned as an error to the caller with
  // nothing to stop.
  if (auto listening = listen(impl->acceptor, tcp::endpoint(*address, setup.port)); !listening) {
    return std::unexpected(listening.error());
  }
  // Queued before the threads start, because run() returns at once when the io_context has no
  // work.
  impl->accept();
  // At least one thread, even if the setup asks for 0 or fewer. They point into Impl, which stays
  // at its heap address when the unique_ptr moves.
  for (int i = 0; i < std::max(1, setup.threads); ++i) {
    impl->threads.emplace_back([ioc = &impl->ioc] { ioc->run(); });
  }
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
  // stop() makes each run() return without waiting for open connections. The threads must be
  // joined before Impl goes, as destroying a joinable std::thread ends the program.
  impl_->ioc.stop();
  for (auto& thread : impl_->threads) thread.join();
}

std::uint16_t HttpServer::Port() const {
  beast::error_code ec;
  // Asks the socket, so the real port is returned when the setup asked for 0.
  return impl_->acceptor.local_endpoint(ec).port();
}

}  // namespace velotrand::devcloud
