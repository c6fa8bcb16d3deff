/*
 * Runs one WebSocket connection per session: handshake, a read loop, a heartbeat timer and a queue
 * of outgoing messages written one at a time. Calls from outside are posted to the socket's
 * executor, where the handlers also run, so the queue and flags have no lock and rely on that
 * executor running one handler at a time. Pending operations hold a shared pointer to the session,
 * which is what keeps it alive. The first failure or the completed close leads to finish, which
 * detaches it from Cloud.
 */
#include "stream_session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <optional>

#include "base/log.h"
#include "messages.h"

namespace velotrand::devcloud {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::size_t kClientMessageMax = 64 * 1024;
// A WebSocket control frame carries at most 125 bytes, and the close code takes 2 of them.
constexpr std::size_t kCloseReasonMax = 123;

// A text message, or (when `close` is set) the close frame that ends the queue.
struct Outgoing {
  std::string text;
  std::optional<websocket::close_reason> close;
};

class StreamSession : public StreamSink, public std::enable_shared_from_this<StreamSession> {
 public:
  StreamSession(tcp::socket socket, std::string pcId, Cloud& cloud, StreamSettings settings)
      : ws_(std::move(socket)),
        pcId_(std::move(pcId)),
        cloud_(cloud),
        settings_(settings),
        heartbeat_(ws_.get_executor()) {}

  // The stream is attached before the handshake's answer goes out, so once a client
  // holds the 101 answer its stream is counted and its first messages are queued.
  void Start(http::request<http::string_body> request) {
    request_ = std::move(request);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "velotrand-devcloud"); }));
    ws_.read_message_max(kClientMessageMax);
    attached_ = true;
    // shared_from_this needs an owning shared pointer, so this cannot move into the constructor.
    // Messages sent from here on wait in the queue until onAccept sets accepted_.
    cloud_.Attach(pcId_, shared_from_this());
    ws_.async_accept(request_, beast::bind_front_handler(&StreamSession::onAccept, shared_from_this()));
  }

  void Send(std::string text) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      // silent_ is tested when the posted work runs, so a Silence posted earlier already applies.
      if (!self->silent_) self->enqueue(Outgoing{std::move(text), std::nullopt});
    });
  }

  void Close(int code, std::string reason) override {
    if (reason.size() > kCloseReasonMax) reason.resize(kCloseReasonMax);
    asio::post(ws_.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)] {
      self->enqueue(Outgoing{"", websocket::close_reason(static_cast<websocket::close_code>(code), reason)});
    });
  }

  void Silence() override {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      self->silent_ = true;
      self->heartbeat_.cancel();
      // A message being written stays; the ones waiting are dropped.
      const std::size_t keep = self->accepted_ && !self->queue_.empty() ? 1 : 0;
      self->queue_.erase(self->queue_.begin() + static_cast<std::ptrdiff_t>(keep), self->queue_.end());
    });
  }

 private:
  void onAccept(beast::error_code ec) {
    if (ec) {
      if (settings_.log) base::Log("devcloud: la PC " + pcId_ + " no completó el flujo: " + ec.message());
      return finish();
    }
    accepted_ = true;
    if (!queue_.empty()) writeFront();
    read();
    scheduleHeartbeat();
  }

  void read() { ws_.async_read(incoming_, beast::bind_front_handler(&StreamSession::onRead, shared_from_this())); }

  // The agent sends nothing; reading keeps control frames flowing and notices the end.
  void onRead(beast::error_code ec, std::size_t) {
    if (ec) return finish();
    incoming_.consume(incoming_.size());
    read();
  }

  void scheduleHeartbeat() {
    if (settings_.heartbeat.count() <= 0 || silent_ || closing_) return;
    heartbeat_.expires_after(settings_.heartbeat);
    heartbeat_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // Cancelling the timer arrives here as an error, which ends the chain of heartbeats.
      if (ec || self->silent_ || self->closing_ || self->finished_) return;
      self->enqueue(Outgoing{HeartbeatMessage(), std::nullopt});
      self->scheduleHeartbeat();
    });
  }

  void enqueue(Outgoing item) {
    if (closing_ || finished_) return;
    // Set on queuing rather than on sending, so items already waiting still go out first and later
    // ones are refused.
    if (item.close) closing_ = true;
    queue_.push_back(std::move(item));
    // A size of 1 means the queue was empty and no write is running. With more, onWrite picks the
    // item up, as the stream allows only one write at a time.
    if (accepted_ && queue_.size() == 1) writeFront();
  }

  void writeFront() {
    Outgoing& item = queue_.front();
    if (item.close) {
      heartbeat_.cancel();
      ws_.async_close(*item.close, [self = shared_from_this()](beast::error_code) { self->finish(); });
      return;
    }
    ws_.text(true);
    // The buffer points into the queued item, so it must stay at the front until onWrite pops it.
    // Appending to a deque does not move existing elements.
    ws_.async_write(asio::buffer(item.text), beast::bind_front_handler(&StreamSession::onWrite, shared_from_this()));
  }

  // Once accepted, the queue is never empty while a write is in flight: its front is being written.
  void onWrite(beast::error_code ec, std::size_t) {
    if (ec || finished_) {
      queue_.clear();
      return finish();
    }
    queue_.pop_front();
    if (!queue_.empty()) writeFront();
  }

  void finish() {
    // A broken connection can fail both the read and the write, so this may be reached twice; the
    // flag makes Detach happen once.
    if (finished_) return;
    finished_ = true;
    heartbeat_.cancel();
    if (attached_) cloud_.Detach(pcId_, this);
  }

  // Must stay declared before heartbeat_, which is built from this stream's executor.
  websocket::stream<beast::tcp_stream> ws_;
  http::request<http::string_body> request_;
  std::string pcId_;
  Cloud& cloud_;
  StreamSettings settings_;
  asio::steady_timer heartbeat_;
  beast::flat_buffer incoming_;
  std::deque<Outgoing> queue_;
  bool attached_ = false;
  bool accepted_ = false;
  bool silent_ = false;
  bool closing_ = false;
  bool finished_ = false;
};

}  // namespace

void StartStreamSession(tcp::socket socket, http::request<http::string_body> request, std::string pcId, Cloud& cloud,
                        StreamSettings settings) {
  // This local pointer ends with the function; the pending accept then owns the session. Cloud is
  // held by reference and must outlive it.
  auto session = std::make_shared<StreamSession>(std::move(socket), std::move(pcId), cloud, settings);
  session->Start(std::move(request));
}

}  // namespace velotrand::devcloud
