/*
 * Serves the connections of one server over HTTP/1.1. In ServerConnection, awaitRequest starts a
 * fresh reader, drive feeds it and has the head screened, dispatch runs the handler inline or on a
 * worker, and onHandled sends the reply through write or startStream; onWritten then goes back to
 * awaitRequest or on to lingerClose. Workers post their results back to the I/O thread, where the
 * connection's state changes. Each pending operation holds a shared_ptr to its connection, which
 * dies when the last one ends. Through ServerShared, MakeRoom sees the open connections and can
 * close a waiting one.
 */
#include "net/server_session.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>

#include "base/free_memory.h"
#include "base/log.h"
#include "net/request_reader.h"

namespace velotrand::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kReadPiece = 16 * 1024;
constexpr auto kLinger = 1s;
constexpr auto kRefusalLinger = 200ms;
constexpr std::size_t kTrimAfterRequests = 100;
constexpr auto kTrimEvery = 1s;
constexpr char kTooManyConnections[] =
    "El agente tiene demasiadas conexiones abiertas. Vuelva a intentarlo en unos segundos.\n";

std::string_view reasonText(int status) {
  switch (status) {
    case 400: return "Bad Request\n";
    case 413: return "Payload Too Large\n";
    case 431: return "Request Header Fields Too Large\n";
    case 500: return "Internal Server Error\n";
    case 501: return "Not Implemented\n";
    default: return "Service Unavailable\n";
  }
}

ServerReply plainReply(int status) {
  ServerReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  reply.body = reasonText(status);
  return reply;
}

std::string_view pendingBytes(const beast::flat_buffer& buffer) {
  const auto data = buffer.data();
  return {static_cast<const char*>(data.data()), data.size()};
}

}  // namespace

// One connection. Everything but a handler that is not quick runs on the
// server's I/O thread.
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
 public:
  // Members are initialised in the order of their declaration, so socket_ has to stay before
  // executor_ and timer_, which are made from it.
  ServerConnection(tcp::socket socket, std::shared_ptr<ServerShared> shared)
      : socket_(std::move(socket)), executor_(socket_.get_executor()), timer_(executor_), shared_(std::move(shared)) {
    ++shared_->connections;
  }
  // After a busy spell, a closing connection hands the memory that the
  // replies took back to the system (at most once a second).
  ~ServerConnection() {
    --shared_->connections;
    const auto now = std::chrono::steady_clock::now();
    if (shared_->requestsSinceTrim < kTrimAfterRequests || now - shared_->trimmedAt < kTrimEvery) return;
    shared_->requestsSinceTrim = 0;
    shared_->trimmedAt = now;
    shared_->workers->Post(base::ReleaseFreeMemory);
  }

  void Start() {
    // weak_from_this needs the shared_ptr that ServeConnection makes, so this cannot move into the
    // constructor. The list holds weak pointers and does not keep a connection alive.
    shared_->enroll(weak_from_this());
    awaitRequest();
  }

  bool Open() const { return !closed_; }
  void Close() { close(); }

  // Since when the connection has waited for a request, when it may be closed
  // at `now` to make room: between requests, or with no whole request past the
  // grace the options give. None while a request is read, handled or answered.
  std::optional<SteadyTime> ClosableSince(SteadyTime now) const {
    if (closed_ || phase_ != Phase::reading || headSeen_) return std::nullopt;
    // A kept-alive connection that has sent nothing of its next request can go at once; one that
    // has sent part of a head falls under the grace again.
    const bool betweenRequests = served_ > 0 && !received_;
    if (!betweenRequests && now - waitingSince_ < shared_->options.requestGrace) return std::nullopt;
    return waitingSince_;
  }

 private:
  enum class Phase { reading, handling, writing, lingering };

  void awaitRequest() {
    phase_ = Phase::reading;
    // A reader parses one request, so each wait gets a new one. What the client sent ahead is
    // still in buffer_ and counts as received, and drive looks at it before any read.
    reader_ = RequestReader();
    headSeen_ = false;
    received_ = buffer_.size() > 0;
    waitingSince_ = std::chrono::steady_clock::now();
    arm(shared_->options.headerTimeout);
    drive();
  }

  // Feeds what the connection brought to the reader and does what it needs next.
  void drive() {
    for (;;) {
      // Feed stops after the head, so with head and body in one buffer the first turn ends in
      // onHead and the next feeds the body. A request without a body is done by then and goes on
      // to dispatch.
      buffer_.consume(reader_.Feed(pendingBytes(buffer_)));
      const auto stage = reader_.Progress();
      if (stage == RequestReader::Stage::failed) return refuse(plainReply(reader_.FailureStatus()));
      if (stage == RequestReader::Stage::head) return readMore();
      if (!headSeen_) {
        headSeen_ = true;
        if (!onHead()) return;
        continue;
      }
      if (stage == RequestReader::Stage::done) return dispatch();
      return readMore();
    }
  }

  // The screen decides before any body byte is read. False when the request ends here.
  bool onHead() {
    const ServerRequest& head = reader_.Head();
    // Noted before the screen can refuse the request, so that a refusal to HEAD also goes without
    // its body.
    head_ = head.method == "HEAD";
    std::optional<ServerReply> refusal;
    try {
      if (shared_->options.screen) refusal = shared_->options.screen(head);
      // A Content-Length over the cap makes the reader done at once. The code below then waits for
      // no body and sends no 100 Continue, and unless the screen refused it, the handler gets the
      // request with bodyTooLarge set.
      reader_.LimitBody(shared_->options.bodyCap ? shared_->options.bodyCap(head) : kDefaultBodyCap);
    } catch (const std::exception& e) {
      base::Logf("servidor local: no se pudo examinar un pedido: %v", std::string(e.what()));
      refusal = plainReply(500);
    }
    if (refusal) {
      refuse(std::move(*refusal));
      return false;
    }
    if (reader_.Progress() != RequestReader::Stage::body) return true;
    arm(shared_->options.bodyTimeout);
    if (!reader_.ExpectsContinue()) return true;
    // Static because the buffer must outlive the asynchronous write. Returning false below stops
    // the loop in drive, which the completion starts again.
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(kContinue), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->drive();
    });
    return false;
  }

  void readMore() {
    // One read at a time, since a second prepare could move the memory the first one fills. A read
    // begun during a reply may still be pending when the next request is awaited, and then serves
    // that request.
    if (reading_ || closed_) return;
    reading_ = true;
    socket_.async_read_some(buffer_.prepare(kReadPiece),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->onRead(ec, n); });
  }

  void onRead(beast::error_code ec, std::size_t n) {
    reading_ = false;
    if (ec) return onPeerGone();
    buffer_.commit(n);
    if (phase_ == Phase::reading) {
      received_ = true;
      return drive();
    }
    // While a reply is on its way, only the client leaving matters. Bytes of a
    // next request wait in the buffer; anything after a last request is dropped.
    if (phase_ == Phase::lingering || !keepAlive_) {
      buffer_.consume(buffer_.size());
      readMore();
    }
  }

  void onPeerGone() {
    peerGone_ = true;
    // A running handler or stream is left to finish: its context is cancelled, and onHandled or
    // the stream's next step does the closing. A plain write also runs to its end, and onWritten
    // then sees peerGone_.
    if (phase_ == Phase::handling || streaming_) {
      if (cancel_) cancel_();
      return;
    }
    if (phase_ != Phase::writing) close();
  }

  void dispatch() {
    disarm();
    phase_ = Phase::handling;
    ++served_;
    keepAlive_ = reader_.KeepAlive();
    ServerRequest request = reader_.Take();
    request.receivedAt = std::chrono::steady_clock::now();
    ++shared_->requestsSinceTrim;
    auto [ctx, cancel] = base::WithCancel(shared_->root);
    cancel_ = std::move(cancel);
    ctx_ = ctx;
    // This read notices a client that leaves while its request is handled. When bytes of a next
    // request are already held and the connection is kept, no more are taken in, so the buffer
    // does not grow meanwhile.
    if (buffer_.size() == 0 || !keepAlive_) readMore();
    // A quick request runs right here on the I/O thread and holds up the other connections until
    // it returns.
    if (shared_->options.quick && shared_->options.quick(request)) return onHandled(handle(request, ctx));
    const bool posted = shared_->workers->Post([self = shared_from_this(), request = std::move(request),
                                                ctx = std::move(ctx)] { self->runHandler(request, ctx); });
    // The request has been moved into the lambda by now. Work the pool did not take ends in
    // onHandled like any other, which also clears cancel_.
    if (!posted) onHandled(plainReply(503));
  }

  // On a handler thread.
  void runHandler(const ServerRequest& request, const base::Context& ctx) {
    ServerReply reply = handle(request, ctx);
    // The reply goes through executor_, a copy of the socket's, so this thread does not touch
    // socket_ itself.
    asio::post(executor_,
               [self = shared_from_this(), reply = std::move(reply)]() mutable { self->onHandled(std::move(reply)); });
  }

  ServerReply handle(const ServerRequest& request, const base::Context& ctx) {
    // Requests that were still queued when the server began to stop get a 503 without reaching the
    // handler.
    if (shared_->stopping) return plainReply(503);
    try {
      return shared_->handler(request, ctx);
    } catch (const std::exception& e) {
      base::Logf("servidor local: el pedido %v falló: %v", request.method, std::string(e.what()));
      return plainReply(500);
    }
  }

  void onHandled(ServerReply reply) {
    // A streamed reply keeps cancel_, because its pieces are still made under ctx_; endStream
    // calls it later. For the rest, exchange empties cancel_ first, so that close or onPeerGone
    // does not call it again.
    if (reply.stream && !closed_ && !peerGone_) return startStream(std::move(reply));
    if (cancel_) std::exchange(cancel_, nullptr)();
    if (closed_ || peerGone_) {
      // afterSent also runs when nothing could be sent, as it does after a failed write and in
      // endStream.
      if (reply.afterSent) reply.afterSent();
      if (!closed_) close();
      return;
    }
    write(std::move(reply), keepAlive_);
  }

  // The reply's body is sent from where it is, never copied.
  void write(ServerReply reply, bool keepAlive) {
    phase_ = Phase::writing;
    auto body =
        reply.sharedBody ? std::move(reply.sharedBody) : std::make_shared<const std::string>(std::move(reply.body));
    auto res = std::make_shared<http::response<http::span_body<const char>>>();
    res->version(11);
    res->result(static_cast<unsigned>(reply.status));
    for (auto& [name, value] : reply.headers) res->insert(name, value);
    res->body() = {body->data(), body->size()};
    res->keep_alive(keepAlive);
    // Sets Content-Length from the body, so it must come before the next line: a HEAD request for
    // a 12-byte body is told 12 and gets no bytes.
    res->prepare_payload();
    if (head_) res->body() = {};
    arm(shared_->options.writeTimeout);
    // The completion holds res and body, because the response only points at the body's bytes
    // until the write ends.
    http::async_write(
        socket_, *res,
        [self = shared_from_this(), res, body, after = std::move(reply.afterSent)](beast::error_code ec, std::size_t) {
          if (after) after();
          self->onWritten(ec, res->keep_alive());
        });
  }

  using Stream = std::function<std::expected<std::string, base::Error>(const base::Context&)>;

  // The head now, then each piece as the stream makes it on a handler thread.
  void startStream(ServerReply reply) {
    phase_ = Phase::writing;
    streaming_ = true;
    afterStream_ = std::move(reply.afterSent);
    auto res = std::make_shared<http::response<http::empty_body>>();
    res->version(11);
    res->result(static_cast<unsigned>(reply.status));
    for (auto& [name, value] : reply.headers) res->insert(name, value);
    res->keep_alive(keepAlive_);
    res->chunked(true);
    auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*res);
    auto stream = std::make_shared<Stream>(std::move(reply.stream));
    arm(shared_->options.writeTimeout);
    http::async_write_header(socket_, *serializer,
                             [self = shared_from_this(), res, serializer, stream](beast::error_code ec, std::size_t) {
                               // No timeout runs while a worker makes a piece; onPiece arms it
                               // again for the write.
                               self->disarm();
                               if (ec || self->peerGone_) return self->endStream(false);
                               if (self->head_) return self->endStream(true);
                               self->makePiece(stream);
                             });
  }

  // One piece is made at a time, and the next one only after the last was written, so a slow
  // client slows the stream instead of filling memory.
  void makePiece(std::shared_ptr<Stream> stream) {
    const bool posted = shared_->workers->Post([self = shared_from_this(), stream] {
      auto piece = (*stream)(self->ctx_);
      asio::post(self->executor_,
                 [self, stream, piece = std::move(piece)]() mutable { self->onPiece(stream, std::move(piece)); });
    });
    if (!posted) endStream(false);
  }

  void onPiece(std::shared_ptr<Stream> stream, std::expected<std::string, base::Error> piece) {
    if (closed_ || peerGone_) return endStream(false);
    if (!piece) {
      base::Logf("servidor local: una respuesta quedó a medias: %v", piece.error());
      return endStream(false);
    }
    arm(shared_->options.writeTimeout);
    // An empty piece ends the stream. It could not go out as an ordinary chunk, since a chunk of
    // size 0 closes a chunked body.
    if (piece->empty()) {
      return asio::async_write(
          socket_, http::make_chunk_last(),
          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->endStream(!ec); });
    }
    auto data = std::make_shared<std::string>(std::move(*piece));
    asio::async_write(socket_, http::make_chunk(asio::buffer(*data)),
                      [self = shared_from_this(), data, stream](beast::error_code ec, std::size_t) {
                        self->disarm();
                        if (ec || self->peerGone_) return self->endStream(false);
                        self->makePiece(stream);
                      });
  }

  void endStream(bool whole) {
    streaming_ = false;
    if (cancel_) std::exchange(cancel_, nullptr)();
    if (afterStream_) std::exchange(afterStream_, nullptr)();
    // Closing without the last chunk lets the client see that the body was cut short.
    if (!whole) return close();
    onWritten({}, keepAlive_);
  }

  void onWritten(beast::error_code ec, bool keepAlive) {
    disarm();
    if (ec || peerGone_) return close();
    if (!keepAlive) return lingerClose();
    awaitRequest();
  }

  // A reply that the server sends without asking the handler, then closes.
  void refuse(ServerReply reply) {
    disarm();
    keepAlive_ = false;
    write(std::move(reply), false);
  }

  // Ends the sending side first and reads what the client still sends, so
  // that closing does not reset the connection before the client read the reply.
  void lingerClose() {
    phase_ = Phase::lingering;
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.consume(buffer_.size());
    arm(kLinger);
    readMore();
  }

  // Closes the connection when `limit` passes before disarm() or the next arm().
  void arm(std::chrono::milliseconds limit) {
    // Cancelling cannot recall a wait that has already expired and queued its callback. The number
    // settles that: armed as 7, disarmed to 8, the late callback still carries 7 and does nothing.
    const auto generation = ++timerGeneration_;
    timer_.expires_after(limit);
    timer_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
      if (!ec && generation == self->timerGeneration_) self->close();
    });
  }

  void disarm() {
    ++timerGeneration_;
    timer_.cancel();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    disarm();
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    // cancel_ and afterStream_ are not cleared here: a handler or stream still at work ends later
    // in onHandled or endStream, which clear them and run afterSent.
    if (cancel_) cancel_();
  }

  tcp::socket socket_;
  asio::any_io_executor executor_;
  asio::steady_timer timer_;
  std::shared_ptr<ServerShared> shared_;
  beast::flat_buffer buffer_;
  RequestReader reader_;
  base::CancelFunc cancel_;
  base::Context ctx_;                  // the request's, while it is handled or streamed
  std::function<void()> afterStream_;  // the streamed reply's afterSent
  std::uint64_t timerGeneration_ = 0;
  Phase phase_ = Phase::reading;
  SteadyTime waitingSince_;   // when it began to wait for the request it reads
  std::uint64_t served_ = 0;  // requests it has taken
  bool received_ = false;     // bytes of the request it waits for have come
  bool headSeen_ = false;
  bool reading_ = false;
  bool peerGone_ = false;
  bool keepAlive_ = false;
  bool head_ = false;
  bool streaming_ = false;  // a streamed body is being made or written
  bool closed_ = false;
};

namespace {

// A connection past the cap: the refusal, then a short drain so that closing
// does not reset the connection before the client read it.
class Refusal : public std::enable_shared_from_this<Refusal> {
 public:
  explicit Refusal(tcp::socket socket) : socket_(std::move(socket)), timer_(socket_.get_executor()) {}

  void Start() {
    // Built once and shared by all refusals, and static so that it outlives the writes.
    // Content-Length counts the bytes without the terminating zero.
    static const std::string kReply =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(std::string_view(kTooManyConnections).size()) +
        "\r\nConnection: close\r\nRetry-After: 2\r\n\r\n" + kTooManyConnections;
    // One limit for the write and the drain together; its callback closes whatever state they are
    // in.
    timer_.expires_after(kRefusalLinger);
    timer_.async_wait([self = shared_from_this()](beast::error_code) { self->close(); });
    asio::async_write(socket_, asio::buffer(kReply), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      beast::error_code ignored;
      self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
      self->drain();
    });
  }

 private:
  void drain() {
    socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->drain();
    });
  }

  void close() {
    beast::error_code ignored;
    timer_.cancel();
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  char scratch_[1024];
};

}  // namespace

void ServerShared::enroll(std::weak_ptr<ServerConnection> connection) {
  // Sweeping only at twice the cap spreads its cost over many calls: with a cap of 100, the list
  // is swept once it holds 200 entries.
  if (served.size() >= 2 * options.maxConnections) std::erase_if(served, [](const auto& c) { return c.expired(); });
  served.push_back(std::move(connection));
}

bool ServerShared::MakeRoom() {
  const SteadyTime now = std::chrono::steady_clock::now();
  std::erase_if(served, [](const auto& c) { return c.expired(); });
  std::size_t open = 0;
  std::shared_ptr<ServerConnection> longestWaiting;
  SteadyTime since;
  for (const auto& weak : served) {
    auto connection = weak.lock();
    // A closed connection can live on until its last callback has run; it no longer counts against
    // the cap.
    if (!connection || !connection->Open()) continue;
    ++open;
    const auto closable = connection->ClosableSince(now);
    if (closable && (!longestWaiting || *closable < since)) {
      longestWaiting = std::move(connection);
      since = *closable;
    }
  }
  if (open < options.maxConnections) return true;
  if (!longestWaiting) return false;
  longestWaiting->Close();
  return true;
}

void ServeConnection(tcp::socket socket, std::shared_ptr<ServerShared> shared) {
  // The temporary pointer goes away after Start; from then on the pending operations keep the
  // connection.
  std::make_shared<ServerConnection>(std::move(socket), std::move(shared))->Start();
}

void RefuseConnection(tcp::socket socket) { std::make_shared<Refusal>(std::move(socket))->Start(); }

}  // namespace velotrand::net
