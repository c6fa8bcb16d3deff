/*
 * Accepts TCP connections and runs the server's lifetime. Listener::Open binds and listens;
 * HttpServer::Start takes over that socket, arms the first accept and starts the single I/O
 * thread. Each accepted socket goes to ServeConnection, with the handler, options, worker pool and
 * root Context in one shared object, or is refused when the server is full. Stop, or a fatal
 * accept error, leads to finish, which records the outcome and wakes Wait.
 */
#include "net/http_server.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/log.h"
#include "base/system_error.h"
#include "net/http_server_platform.h"
#include "net/server_session.h"

namespace velotrand::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The acceptor is built on `io`, so `io` must stay declared first: it is then created before it
// and destroyed after it.
struct Listener::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

namespace {

using namespace std::chrono_literals;

// Pause after a failed accept, so that a lasting shortage does not make the I/O thread spin.
constexpr auto kAcceptRetry = 100ms;

// Errors that mean the listening socket itself is closed or unusable, where another accept would
// fail the same way. Others, such as a lack of descriptors, can pass and are retried.
bool fatalAcceptError(const boost::system::error_code& ec) {
  return ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor ||
         ec == asio::error::invalid_argument || ec == asio::error::not_socket;
}

// Why a port could not be opened, in the user's language: the system's own
// text where it has one, Spanish for the common cases.
std::string listenFailure(const boost::system::error_code& ec) {
  if (ec == asio::error::address_in_use) return "el puerto ya está en uso";
  if (ec == asio::error::access_denied) return "el sistema no permite usar este puerto";
  if (ec.category() == boost::system::system_category()) return base::SystemMessage(ec.value());
  return ec.message();
}

}  // namespace

std::expected<Listener, base::Error> Listener::Open(const std::string& address, std::uint16_t port) {
  auto state = std::make_shared<State>();
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return std::unexpected(base::Error("dirección inválida " + address + ": " + ec.message()));
  const tcp::endpoint endpoint(ip, port);
  // The caller names the address: the reason alone, so that it is not said twice.
  if (state->acceptor.open(endpoint.protocol(), ec); ec) return std::unexpected(base::Error(listenFailure(ec)));
  KeepFromChildProcesses(static_cast<std::uintptr_t>(state->acceptor.native_handle()));
  // Has to come before bind to have an effect. Its error is not kept, because bind overwrites
  // `ec`.
  if (ReuseListenAddress()) state->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  // listen runs only after a successful bind, so `ec` holds the first of the two failures. From
  // here on clients can connect, and they wait in the backlog until Start accepts them.
  if (state->acceptor.bind(endpoint, ec); !ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec == asio::error::address_in_use) {
    // The detail lets a caller recognise a taken port without comparing message texts.
    return std::unexpected(base::Error::WithDetail(listenFailure(ec), AddressInUse{}));
  }
  if (ec) return std::unexpected(base::Error(listenFailure(ec)));
  return Listener(std::move(state));
}

std::uint16_t Listener::Port() const {
  boost::system::error_code ec;
  // Gives the port the system picked when Open was asked for 0; it is 0 if the endpoint cannot be
  // read.
  return state_->acceptor.local_endpoint(ec).port();
}

// State behind HttpServer. `listener` comes first because it owns the io_context that the retry
// timer uses, so it is destroyed after it. `mu` guards `stopped` and `failure`, which Wait reads
// from other threads.
struct HttpServer::Impl {
  std::shared_ptr<Listener::State> listener;
  std::shared_ptr<ServerShared> shared = std::make_shared<ServerShared>();
  std::optional<asio::steady_timer> retry;
  std::thread ioThread;
  std::mutex mu;
  std::condition_variable cv;
  bool closing = false;        // touched on the I/O thread only
  bool acceptFailing = false;  // touched on the I/O thread only
  bool stopped = false;
  std::optional<base::Error> failure;

  // Arms one accept, whose completion arms the next, so one is pending at a time. The raw `this`
  // stays valid because Stop joins the I/O thread before Impl is released.
  void accept() {
    listener->acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (!ec) {
        acceptFailing = false;
        KeepFromChildProcesses(static_cast<std::uintptr_t>(socket.native_handle()));
        socket.set_option(tcp::no_delay(true), ec);
        // MakeRoom is asked only when the server is full: with a maximum of 64, the 65th
        // connection is served if an older one gives way and refused otherwise.
        if (shared->connections.load() >= shared->options.maxConnections && !shared->MakeRoom()) {
          RefuseConnection(std::move(socket));
        } else {
          ServeConnection(std::move(socket), shared);
        }
        return accept();
      }
      // Tested before the error code, since the close made by Stop also arrives here as a failed
      // accept and must not be reported as one.
      if (closing) return finish(std::nullopt);
      if (fatalAcceptError(ec)) return finish(base::Error("accept: " + ec.message()));
      // Logged once per run of failures: they repeat while descriptors are short.
      if (!std::exchange(acceptFailing, true)) base::Logf("servidor local: accept: %v", ec.message());
      retry->expires_after(kAcceptRetry);
      // Cancelling the timer gives an error here, which ends the chain of accepts.
      retry->async_wait([this](boost::system::error_code waitError) {
        if (!waitError) accept();
      });
    });
  }

  void run() {
    // Without the guard, run() would return as soon as nothing was pending, for example after a
    // fatal accept error with no connections left.
    auto work = asio::make_work_guard(listener->io);
    for (;;) {
      try {
        // After an exception run() may be entered again without restart(); it returns normally
        // once Stop has stopped the io_context.
        listener->io.run();
        return;
      } catch (const std::exception& e) {
        // A connection's work threw; that connection is gone, the others go on.
        base::Logf("servidor local: error inesperado: %v", std::string(e.what()));
      }
    }
  }

  // The first call decides the outcome: a Stop after a fatal accept error leaves that error for
  // Wait.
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
  // Must exist before accept(), whose failure path uses it.
  impl->retry.emplace(impl->listener->io);
  impl->shared->handler = std::move(handler);
  impl->shared->options = std::move(options);
  // Reads the options from `shared`, as the parameter has been moved from. A handlerThreads of 0
  // still gives one thread.
  impl->shared->workers = std::make_unique<base::WorkerPool>(
      "servidor local", std::max<std::size_t>(1, impl->shared->options.handlerThreads),
      impl->shared->options.handlerIdle);
  std::tie(impl->shared->root, impl->shared->stopRoot) = base::WithCancel(base::Context());
  // Armed before the thread starts, so that nothing else touches the acceptor yet.
  impl->accept();
  Impl* raw = impl.get();
  impl->ioThread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Stop() {
  // Makes a second call do nothing, such as the destructor's after an explicit Stop.
  if (!impl_->ioThread.joinable()) return;
  auto& io = impl_->listener->io;
  // Posted because the acceptor, the timer and `closing` belong to the I/O thread.
  asio::post(io, [impl = impl_.get()] {
    boost::system::error_code ignored;
    impl->closing = true;
    impl->listener->acceptor.close(ignored);
    impl->retry->cancel();
  });
  // The root Context ends before the pool is stopped, so that handlers waiting on it can return.
  // The I/O loop keeps running meanwhile and is stopped only after the pool.
  impl_->shared->stopping = true;
  impl_->shared->stopRoot();
  impl_->shared->workers->Stop();
  io.stop();
  impl_->ioThread.join();
  // io.stop() can leave the aborted accept's completion unrun, so Wait is woken from here as well.
  impl_->finish(std::nullopt);
}

std::uint16_t HttpServer::Port() const {
  boost::system::error_code ec;
  return impl_->listener->acceptor.local_endpoint(ec).port();
}

std::expected<void, base::Error> HttpServer::Wait() {
  std::unique_lock lock(impl_->mu);
  // The predicate lets Wait return at once if the server has already stopped, and ignores spurious
  // wake-ups.
  impl_->cv.wait(lock, [&] { return impl_->stopped; });
  if (impl_->failure) return std::unexpected(*impl_->failure);
  return {};
}

}  // namespace velotrand::net
