#include "net/http_server.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "base/log.h"
#include "net/http_server_platform.h"

namespace velotrand::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Listener::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kChunk = 16 * 1024;
constexpr auto kLinger = 1s;
constexpr auto kAcceptRetry = 100ms;

// What every connection of one server shares: the handler, the options and
// the count of handlers still running.
struct Shared {
  ServerHandler handler;
  ServerOptions options;
  base::Context root;
  base::CancelFunc stopRoot;
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  bool stopping = false;

  bool begin() {
    std::lock_guard lock(mu);
    if (stopping) return false;
    ++running;
    return true;
  }
  void end() {
    {
      std::lock_guard lock(mu);
      --running;
    }
    cv.notify_all();
  }
  void stopAndWait() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    stopRoot();
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return running == 0; });
  }
};

// One connection. Everything but the handler runs on the server's I/O thread.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Shared> shared)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), shared_(std::move(shared)) {}

  void Start() { awaitRequest(); }

 private:
  void awaitRequest() {
    request_ = {};
    replyDone_ = true;
    armHeaderTimer();
    if (!watching_) readHeader();  // else the pending read brings the first bytes
  }

  void armHeaderTimer() {
    headersPending_ = true;
    const auto generation = ++timerGeneration_;
    timer_.expires_after(shared_->options.headerTimeout);
    timer_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
      if (!ec && generation == self->timerGeneration_ && self->headersPending_) self->close();
    });
  }

  void readHeader() {
    parser_.emplace();
    parser_->body_limit(boost::none);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    headersPending_ = false;
    ++timerGeneration_;
    timer_.cancel();
    if (ec == http::error::header_limit) return refuse(431);
    if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted || closed_) return close();
    if (ec.category() == beast::error_code(http::error::bad_target).category()) return refuse(400);
    if (ec) return close();

    const auto& head = parser_->get();
    request_.method = std::string(head.method_string());
    request_.target = std::string(head.target());
    for (const auto& field : head) request_.headers.emplace_back(field.name_string(), field.value());
    cap_ = shared_->options.bodyCap ? shared_->options.bodyCap(request_) : kDefaultBodyCap;
    if (!parser_->is_done() && beast::iequals(head[http::field::expect], "100-continue")) return sendContinue();
    readBody();
  }

  void sendContinue() {
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(kContinue), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->readBody();
    });
  }

  void readBody() {
    if (parser_->is_done()) return dispatch();
    if (request_.body.size() > cap_) {
      request_.body.resize(cap_);
      request_.bodyTooLarge = true;
      return dispatch();
    }
    const std::size_t want = std::min(cap_ + 1 - request_.body.size(), kChunk);
    chunk_.resize(want);
    parser_->get().body().data = chunk_.data();
    parser_->get().body().size = want;
    http::async_read(socket_, buffer_, *parser_, [self = shared_from_this(), want](beast::error_code ec, std::size_t) {
      if (ec == http::error::need_buffer) ec = {};
      if (ec) return self->close();
      const std::size_t got = want - self->parser_->get().body().size;
      self->request_.body.append(self->chunk_.data(), got);
      self->readBody();
    });
  }

  void dispatch() {
    keepAlive_ = parser_->get().keep_alive() && !request_.bodyTooLarge;
    head_ = request_.method == "HEAD";
    parser_.reset();
    replyDone_ = false;
    if (!shared_->begin()) return close();
    auto [ctx, cancel] = base::WithCancel(shared_->root);
    cancel_ = std::move(cancel);
    watch();
    try {
      std::thread([self = shared_from_this(), request = std::move(request_), ctx = std::move(ctx)]() mutable {
        runHandler(std::move(self), request, ctx);
      }).detach();
    } catch (const std::system_error& e) {
      base::Logf("servidor local: no se pudo atender un pedido: %v", std::string(e.what()));
      shared_->end();
      onHandled(ServerReply{503, {}, "Service Unavailable\n"});
    }
  }

  static void runHandler(std::shared_ptr<Session> self, const ServerRequest& request, const base::Context& ctx) {
    ServerReply reply;
    try {
      reply = self->shared_->handler(request, ctx);
    } catch (const std::exception& e) {
      base::Logf("servidor local: el pedido %v %v falló: %v", request.method, request.target, std::string(e.what()));
      reply = ServerReply{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "Internal Server Error\n"};
    }
    auto shared = self->shared_;
    auto executor = self->socket_.get_executor();
    asio::post(executor,
               [self = std::move(self), reply = std::move(reply)]() mutable { self->onHandled(std::move(reply)); });
    shared->end();
  }

  // While the handler runs, a pending read notices the client leaving. Bytes
  // it brings belong to the next request, so it watches only an empty buffer.
  void watch() {
    if (watching_ || closed_ || (buffer_.size() > 0 && keepAlive_)) return;
    watching_ = true;
    socket_.async_read_some(buffer_.prepare(kChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->onWatch(ec, n); });
  }

  void onWatch(beast::error_code ec, std::size_t n) {
    watching_ = false;
    if (ec) {
      peerGone_ = true;
      if (cancel_) cancel_();
      if (replyDone_) close();
      return;
    }
    buffer_.commit(n);
    if (!keepAlive_) {
      buffer_.consume(buffer_.size());
      return watch();
    }
    if (replyDone_) readHeader();
  }

  void onHandled(ServerReply reply) {
    if (cancel_) std::exchange(cancel_, nullptr)();
    if (closed_) return;
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(11);
    res->result(static_cast<unsigned>(reply.status));
    for (auto& [name, value] : reply.headers) res->insert(name, value);
    res->body() = std::move(reply.body);
    res->keep_alive(keepAlive_ && !peerGone_);
    res->prepare_payload();
    if (head_) res->body().clear();
    http::async_write(socket_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      self->onWritten(ec, res->keep_alive());
    });
  }

  void onWritten(beast::error_code ec, bool keepAlive) {
    if (ec) return close();
    if (!keepAlive) return lingerClose();
    awaitRequest();
  }

  // A reply that the server sends without asking the handler, then closes.
  void refuse(unsigned status) {
    keepAlive_ = false;
    head_ = false;
    onHandled(ServerReply{static_cast<int>(status),
                          {{"Content-Type", "text/plain; charset=utf-8"}},
                          status == 431 ? "Request Header Fields Too Large\n" : "Bad Request\n"});
  }

  // Ends the sending side first and reads what the client still sends, so
  // that closing does not reset the connection before the client read the reply.
  void lingerClose() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    ++timerGeneration_;
    timer_.expires_after(kLinger);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->close();
    });
    keepAlive_ = false;
    replyDone_ = true;
    if (!watching_) watch();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    ++timerGeneration_;
    timer_.cancel();
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    if (cancel_) cancel_();
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::shared_ptr<Shared> shared_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  std::string chunk_;
  ServerRequest request_;
  std::size_t cap_ = kDefaultBodyCap;
  base::CancelFunc cancel_;
  std::uint64_t timerGeneration_ = 0;
  bool headersPending_ = false;
  bool watching_ = false;
  bool replyDone_ = true;
  bool peerGone_ = false;
  bool keepAlive_ = false;
  bool head_ = false;
  bool closed_ = false;
};

bool fatalAcceptError(const beast::error_code& ec) {
  return ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor ||
         ec == asio::error::invalid_argument || ec == asio::error::not_socket;
}

}  // namespace

std::expected<Listener, base::Error> Listener::Open(const std::string& address, std::uint16_t port) {
  auto state = std::make_shared<State>();
  beast::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return std::unexpected(base::Error("dirección inválida " + address + ": " + ec.message()));
  const tcp::endpoint endpoint(ip, port);
  const auto where = address + ":" + std::to_string(port);
  if (state->acceptor.open(endpoint.protocol(), ec); ec) {
    return std::unexpected(base::Error("listen tcp " + where + ": " + ec.message()));
  }
  if (ReuseListenAddress()) state->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (state->acceptor.bind(endpoint, ec); !ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec == asio::error::address_in_use) {
    return std::unexpected(base::Error::WithDetail("listen tcp " + where + ": " + ec.message(), AddressInUse{}));
  }
  if (ec) return std::unexpected(base::Error("listen tcp " + where + ": " + ec.message()));
  return Listener(std::move(state));
}

std::uint16_t Listener::Port() const {
  beast::error_code ec;
  return state_->acceptor.local_endpoint(ec).port();
}

struct HttpServer::Impl {
  std::shared_ptr<Listener::State> listener;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::optional<asio::steady_timer> retry;
  std::thread ioThread;
  std::mutex mu;
  std::condition_variable cv;
  bool closing = false;  // touched on the I/O thread only
  bool stopped = false;
  std::optional<base::Error> failure;

  void accept() {
    listener->acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (!ec) {
        socket.set_option(tcp::no_delay(true), ec);
        std::make_shared<Session>(std::move(socket), shared)->Start();
        return accept();
      }
      if (closing) return finish(std::nullopt);
      if (fatalAcceptError(ec)) return finish(base::Error("accept: " + ec.message()));
      base::Logf("servidor local: accept: %v", ec.message());
      retry->expires_after(kAcceptRetry);
      retry->async_wait([this](beast::error_code waitError) {
        if (!waitError) accept();
      });
    });
  }

  void finish(std::optional<base::Error> error) {
    {
      std::lock_guard lock(mu);
      if (stopped) return;
      stopped = true;
      failure = std::move(error);
    }
    cv.notify_all();
  }
};

std::unique_ptr<HttpServer> HttpServer::Start(Listener listener, ServerHandler handler, ServerOptions options) {
  auto impl = std::make_shared<Impl>();
  impl->listener = std::move(listener.state_);
  impl->retry.emplace(impl->listener->io);
  impl->shared->handler = std::move(handler);
  impl->shared->options = std::move(options);
  std::tie(impl->shared->root, impl->shared->stopRoot) = base::WithCancel(base::Context());
  impl->accept();
  Impl* raw = impl.get();
  impl->ioThread = std::thread([raw] {
    auto work = asio::make_work_guard(raw->listener->io);
    raw->listener->io.run();
  });
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::~HttpServer() {
  auto& io = impl_->listener->io;
  asio::post(io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->closing = true;
    impl->listener->acceptor.close(ignored);
    impl->retry->cancel();
  });
  impl_->shared->stopAndWait();
  io.stop();
  impl_->ioThread.join();
  impl_->finish(std::nullopt);
}

std::uint16_t HttpServer::Port() const {
  beast::error_code ec;
  return impl_->listener->acceptor.local_endpoint(ec).port();
}

std::expected<void, base::Error> HttpServer::Wait() {
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait(lock, [&] { return impl_->stopped; });
  if (impl_->failure) return std::unexpected(*impl_->failure);
  return {};
}

}  // namespace velotrand::net
