// What the local server does with requests and clients that misbehave: it
// answers or closes, never crashes or waits for ever, and keeps serving others.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/http_server.h"
#include "support/eventually.h"
#include "support/raw_connection.h"

namespace velotrand::net {
namespace {

using namespace std::chrono_literals;

// Drives a real HttpServer over loopback with raw bytes, so that tests can send framing an
// ordinary client would not write. A test calls Start, opens connections to Port() and reads a
// reply or the closing. The target picks what the handler does: /hold blocks until Release, /big
// returns a body too long to be sent to a client that does not read, and other targets report the
// body they came with. The handler runs on the server's threads and shares atomics and promises
// with the test thread. The last test builds its own server, with a handler that signals when it
// has begun.
class ServerLimits : public ::testing::Test {
 protected:
  // A timeout equal to the ServerOptions default counts as not set and becomes 300 ms, so that
  // tests of slow clients end soon. A second call replaces the server: the new one starts before
  // the assignment destroys the old one.
  void Start(ServerOptions options = {}) {
    if (options.headerTimeout == ServerOptions{}.headerTimeout) options.headerTimeout = 300ms;
    if (options.bodyTimeout == ServerOptions{}.bodyTimeout) options.bodyTimeout = 300ms;
    if (options.writeTimeout == ServerOptions{}.writeTimeout) options.writeTimeout = 300ms;
    // Port 0 lets the system choose a free port, so two servers can exist at the same moment;
    // Port() tells which one it was.
    auto listener = Listener::Open("127.0.0.1", 0);
    ASSERT_TRUE(listener) << listener.error().Message();
    server_ = HttpServer::Start(
        std::move(*listener),
        [this](const ServerRequest& request, const base::Context&) {
          ++handled_;
          if (request.target == "/hold") {
            // Raised before the wait, so a test that sees the count knows that the request is
            // already inside the handler.
            ++holding_;
            held_.wait();
          }
          if (request.target == "/big") {
            // 64 MiB, meant to be more than the socket buffers take, so the write cannot finish
            // while the client reads nothing.
            ServerReply big{200, {}, std::string(64 << 20, 'x')};
            // A promise can be set once, so a test may ask for /big one time only.
            big.afterSent = [this] { bigReplyEnded_.set_value(); };
            return big;
          }
          // The text shows what the handler was given: a body of "hello" gives "seen 5", and one
          // past its cap gives "seen 0 too large".
          return ServerReply{
              200, {}, "seen " + std::to_string(request.body.size()) + (request.bodyTooLarge ? " too large" : "")};
        },
        std::move(options));
  }

  // A test that stops early still lets the held requests end, so that the server can stop.
  ~ServerLimits() override { Release(); }

  std::uint16_t Port() const { return server_->Port(); }

  // May be called again: a second set_value would throw, and both a test and the destructor call
  // this.
  void Release() {
    if (!std::exchange(released_, true)) release_.set_value();
  }

  // A well-formed request still gets its reply.
  void ExpectServing() {
    // A new connection, so accepting is tested along with answering. The probe adds one to
    // handled_, so compare that count before calling this.
    RawConnection probe(Port());
    probe.Send("GET /ok HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(probe.Read().status, 200);
  }

  // Sends "GET /ok" on `connection`, kept alive, and reads the reply's status.
  static int AskOk(RawConnection& connection) {
    connection.TrySend("GET /ok HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return connection.Read().status;
  }

  std::promise<void> bigReplyEnded_;  // written whole, or given up
  std::promise<void> release_;        // lets the requests for /hold end
  // Shared, so that several /hold requests can wait for one release. It must stay below release_,
  // because members are initialised in the order they are declared.
  std::shared_future<void> held_ = release_.get_future().share();
  std::atomic<int> holding_{0};
  bool released_ = false;
  std::unique_ptr<HttpServer> server_;
  std::atomic<int> handled_{0};
};

TEST_F(ServerLimits, MalformedFramingIsAnsweredAndTheServerGoesOn) {
  Start();
  const std::string huge(70000, 'a');
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // The same 70000 characters give 431 among the headers but 400 inside a chunked body, in an
  // extension or a trailer. The extension has no line end, so the server must give up on length
  // alone.
  const std::vector<Case> cases = {
      {"a trailer field past the size a header may have",
       "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: " + huge + "\r\n\r\n", 400},
      {"a chunk extension without end", "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5;" + huge,
       400},
      {"headers past the limit", "GET /x HTTP/1.1\r\nHost: h\r\nX-Big: " + huge + "\r\n\r\n", 431},
      {"a chunk size that is not hexadecimal",
       "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"a request line that is not HTTP", "HELLO\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection client(Port());
    client.TrySend(c.request);
    EXPECT_EQ(client.Read().status, c.status);
  }
  // Not reset between cases, so zero here covers the whole table: no malformed request reached the
  // handler.
  EXPECT_EQ(handled_, 0);
  ExpectServing();
}

// A body framed by anything but its length or one chunked coding is refused and
// the connection closed: what follows it never runs as a request of its own.
TEST_F(ServerLimits, OnlyOneChunkedCodingFramesABody) {
  Start();
  const std::string chunkedBody = "5\r\nhello\r\n0\r\n\r\n";
  const std::string next = "GET /next HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* name;
    std::string fields;  // framing header lines, each ending in CR LF
    int status;
  };
  // 501 is for a coding the server does not offer, even when a length comes with it; 400 is for
  // chunked used wrongly. With both framings the end of the body is in doubt: a length of 3 would
  // end it after "5\r\n", chunked only after the zero chunk.
  const std::vector<Case> cases = {
      {"chunked", "Transfer-Encoding: chunked\r\n", 200},
      {"chunked in capitals", "Transfer-Encoding: CHUNKED\r\n", 200},
      {"a coding that only looks like chunked", "Transfer-Encoding: xchunked\r\n", 501},
      {"gzip", "Transfer-Encoding: gzip\r\n", 501},
      {"gzip, then chunked", "Transfer-Encoding: gzip, chunked\r\n", 501},
      {"gzip and chunked in two fields", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 501},
      {"chunked, then gzip", "Transfer-Encoding: chunked, gzip\r\n", 501},
      {"identity", "Transfer-Encoding: identity\r\n", 501},
      {"a coding unknown, with a length", "Transfer-Encoding: xchunked\r\nContent-Length: 19\r\n", 501},
      {"chunked twice", "Transfer-Encoding: chunked, chunked\r\n", 400},
      {"chunked twice in two fields", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400},
      {"chunked and an empty element", "Transfer-Encoding: chunked,\r\n", 400},
      {"an empty coding", "Transfer-Encoding: \r\n", 400},
      {"chunked with a length", "Transfer-Encoding: chunked\r\nContent-Length: 19\r\n", 400},
      {"a length before chunked", "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handled_ = 0;
    RawConnection client(Port());
    // Body and next request go out together with the head, so a server that kept reading after a
    // refusal would find a complete GET waiting.
    client.TrySend("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.fields + "\r\n" + chunkedBody + next);
    const RawReply reply = client.Read();
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(reply.body, "seen 5");
      EXPECT_EQ(client.Read().body, "seen 0") << "the request after the body";
      // The POST and the GET after it: proof that the chunked body ended exactly where the next
      // request begins.
      EXPECT_EQ(handled_, 2);
      continue;
    }
    EXPECT_EQ(reply.Header("Connection"), "close");
    EXPECT_TRUE(client.ClosedWithoutReply()) << "the bytes after the head ran as a request";
    EXPECT_EQ(handled_, 0);
  }
  RawConnection old(Port());
  old.TrySend("POST /x HTTP/1.0\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody + next);
  EXPECT_EQ(old.Read().status, 400) << "HTTP/1.0 has no chunked coding";
  EXPECT_TRUE(old.ClosedWithoutReply());
  // The count is left from the last case in the table, which is refused and so leaves 0. A case
  // answered with 200 put last would leave 2 here.
  EXPECT_EQ(handled_, 0);
}

TEST_F(ServerLimits, RefusedRequestsAreAnsweredWithoutWaitingForTheirBody) {
  ServerOptions options;
  options.bodyTimeout = 30s;  // a refusal must not wait for it
  // Sees the head before the body is read: nullopt lets the request go on, a reply ends it there.
  options.screen = [](const ServerRequest& head) -> std::optional<ServerReply> {
    if (head.HeaderValue("Host") == "127.0.0.1") return std::nullopt;
    return ServerReply{403, {}, "no"};
  };
  Start(options);
  RawConnection client(Port());
  // The length is the largest signed 64-bit number and one byte follows, so the body can never be
  // complete. Adding to such a length would overflow.
  client.Send("POST /x HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 9223372036854775807\r\n\r\na");
  const auto started = std::chrono::steady_clock::now();
  const RawReply reply = client.Read();
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.Header("Connection"), "close");
  // Far below the 30 s body timeout, so waiting for the body would fail here, yet wide enough for
  // a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(handled_, 0);
}

TEST_F(ServerLimits, ABodyThatDoesNotArriveInTimeEndsTheConnection) {
  Start();
  RawConnection slow(Port());
  // One byte of the ten promised. The handler must not run with a partial body, and after 300 ms
  // the connection ends without a status.
  slow.Send("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\na");
  EXPECT_TRUE(slow.ClosedWithoutReply());
  EXPECT_EQ(handled_, 0);
  ExpectServing();
}

TEST_F(ServerLimits, ABodyPastItsCapIsNotRead) {
  ServerOptions options;
  options.bodyCap = [](const ServerRequest&) { return std::size_t{4}; };
  Start(options);
  RawConnection client(Port());
  client.Send("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\nabcdef");
  const RawReply reply = client.Read();
  // The handler still runs, but with an empty body and the flag set, not with the first four
  // bytes.
  EXPECT_EQ(reply.body, "seen 0 too large");
  // The unread rest of the body would otherwise be taken for the next request on this connection.
  EXPECT_EQ(reply.Header("Connection"), "close");
}

TEST_F(ServerLimits, AClientThatDoesNotReadItsReplyIsDropped) {
  Start();
  RawConnection stalled(Port());
  stalled.Send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // Nothing is read from the socket before this point; reading earlier would let the reply move on
  // and the write limit might not be reached.
  ASSERT_EQ(bigReplyEnded_.get_future().wait_for(10s), std::future_status::ready) << "the write limit ended the reply";
  // Whatever the socket buffers held arrives; then the connection ends before the reply's end.
  const RawReply reply = stalled.Read();
  EXPECT_LT(reply.body.size(), std::size_t{64 << 20});
  ExpectServing();
}

TEST_F(ServerLimits, ConnectionsPastTheCapGetAClearRefusalWhileEveryOneIsBusy) {
  ServerOptions options;
  options.maxConnections = 2;
  options.headerTimeout = 5s;
  Start(options);
  RawConnection first(Port());
  RawConnection second(Port());
  first.Send("GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");  // kept alive
  second.Send("GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // Both requests must be inside the handler before the third client connects; an idle connection
  // could give up its place instead. This needs at least two handler threads by default.
  ASSERT_TRUE(testing::Eventually([&] { return holding_ == 2; }));

  RawConnection third(Port());
  third.TrySend("GET /ok HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const RawReply refused = third.Read();
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "El agente tiene demasiadas conexiones abiertas. Vuelva a intentarlo en unos segundos.\n");

  Release();
  // The refusal of the third client left the two held requests untouched.
  EXPECT_EQ(first.Read().status, 200);
  EXPECT_EQ(second.Read().status, 200);
  first.Close();
  second.Close();
  EXPECT_TRUE(testing::Eventually([&] {  // the server notices the closes on its own time
    RawConnection again(Port());
    again.TrySend("GET /ok HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    return again.Read().status == 200;
  })) << "the server did not take connections again after others closed";
}

TEST_F(ServerLimits, AConnectionIdleBetweenRequestsMakesRoomForANewOne) {
  ServerOptions options;
  options.maxConnections = 2;
  // With both limits at an hour, no timeout can free a place during the test; room comes only from
  // closing an idle connection.
  options.headerTimeout = 1h;
  options.requestGrace = 1h;  // connections that never sent a request keep their place
  Start(options);
  RawConnection oldest(Port());
  RawConnection recent(Port());
  // The order of these two requests decides who has been idle longer: oldest finishes first and so
  // is the one to go.
  ASSERT_EQ(AskOk(oldest), 200);
  ASSERT_EQ(AskOk(recent), 200);

  RawConnection newcomer(Port());
  EXPECT_EQ(AskOk(newcomer), 200);
  EXPECT_TRUE(oldest.ClosedWithoutReply()) << "the connection idle the longest gave its place";
  // Two connections remain, which is exactly the cap, so neither has to give way to the other.
  EXPECT_EQ(AskOk(recent), 200);
  EXPECT_EQ(AskOk(newcomer), 200);
}

TEST_F(ServerLimits, AConnectionWithoutAWholeRequestKeepsItsPlaceForAGraceOnly) {
  // With an hour of grace the two unfinished connections hold both places and the newcomer gets
  // 503; with none, the first of them is closed for it.
  for (const auto grace : {std::chrono::milliseconds(1h), std::chrono::milliseconds(0)}) {
    SCOPED_TRACE(grace.count());
    ServerOptions options;
    options.maxConnections = 2;
    options.headerTimeout = 1h;
    options.requestGrace = grace;
    Start(options);
    RawConnection partial(Port());
    // Stops inside the Host value, before the blank line that ends a head, so this never becomes a
    // whole request.
    partial.Send("GET /ok HTTP/1.1\r\nHost: 127.0.");  // and no more
    RawConnection silent(Port());

    RawConnection newcomer(Port());
    if (grace > 0ms) {
      EXPECT_EQ(AskOk(newcomer), 503);
      continue;
    }
    EXPECT_EQ(AskOk(newcomer), 200);
    EXPECT_TRUE(partial.ClosedWithoutReply()) << "the connection that waited the longest gave its place";
  }
}

TEST_F(ServerLimits, ManyClientsAtOnceAreServedByAFixedSetOfThreads) {
  ServerOptions options;
  // Twenty clients share two threads, so requests have to queue and still be answered with their
  // own body.
  options.handlerThreads = 2;
  Start(options);
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  for (int i = 0; i < 20; ++i) {
    clients.emplace_back([&] {
      RawConnection client(Port());
      client.Send("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
      if (client.Read().body == "seen 3") ++ok;
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(ok, 20);
}

// A request answered from memory does not wait behind handlers that wait for
// something else, even when every handler thread is taken.
TEST(ServerQuick, IsAnsweredWhileEveryHandlerThreadWaits) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> slowStarted;
  ServerOptions options;
  // A single thread, which /slow occupies completely; a quick request can be answered only if it
  // does not need that thread.
  options.handlerThreads = 1;
  options.quick = [](const ServerRequest& head) { return head.target == "/quick"; };
  auto listener = Listener::Open("127.0.0.1", 0);
  ASSERT_TRUE(listener) << listener.error().Message();
  // Declared after the promises its handler captures by reference, so it is destroyed before them.
  auto server = HttpServer::Start(
      std::move(*listener),
      [&](const ServerRequest& request, const base::Context&) {
        ServerReply reply;
        reply.body = request.target;
        if (request.target == "/slow") {
          slowStarted.set_value();
          released.wait();
        }
        return reply;
      },
      std::move(options));

  RawConnection slow(server->Port());
  slow.Send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  // Without this wait the quick request could arrive while the handler thread is still free, and
  // the test would prove nothing.
  slowStarted.get_future().wait();
  RawConnection quick(server->Port());
  quick.Send("GET /quick HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  // Read on another thread, so that the wait can have a limit.
  auto answer = std::async(std::launch::async, [&] { return quick.Read(); });
  const bool answered = answer.wait_for(10s) == std::future_status::ready;
  // Must come before the ASSERT: returning early would leave the slow handler blocked, and the
  // future from std::async waits for its thread when destroyed.
  release.set_value();
  ASSERT_TRUE(answered) << "the quick request waited for the busy handler thread";
  EXPECT_EQ(answer.get().body, "/quick");
  EXPECT_EQ(slow.Read().body, "/slow");
}

}  // namespace
}  // namespace velotrand::net
