// Replies whose body is made while it is sent: whole when the stream ends
// well, visibly cut when it fails, and stopped when the client goes away.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "net/http_server.h"
#include "support/eventually.h"
#include "support/raw_connection.h"

namespace velotrand::net {
namespace {

using namespace std::chrono_literals;

// Serves bodies that a callback makes piece by piece and inspects the raw chunked bytes the client
// gets. streamOf turns a list of pieces into such a reply, serve runs a handler on a free port,
// and dechunk rebuilds the body and tells whether the closing zero chunk came. The requests that
// are read to the end ask for the connection to be closed, since ReadToClose waits for that.
constexpr char kRequest[] = "GET /export HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// The pieces a stream makes: one per call, then an empty one.
ServerReply streamOf(std::vector<std::expected<std::string, base::Error>> pieces) {
  ServerReply reply;
  reply.headers = {{"Content-Type", "text/csv"}};
  // On the heap because the lambda is not mutable and could not advance a plain captured counter;
  // copies of the lambda share the position too.
  auto next = std::make_shared<std::size_t>(0);
  reply.stream = [pieces = std::move(pieces), next](const base::Context&) -> std::expected<std::string, base::Error> {
    // An empty string ends the stream, so an empty piece in the list would end it early.
    if (*next >= pieces.size()) return std::string();
    return pieces[(*next)++];
  };
  return reply;
}

// The body of a chunked reply, and whether its last chunk came.
struct Dechunked {
  std::string head, body;
  bool whole = false;
};
// Each early return leaves whole false. For "5\r\nhello\r\n0\r\n\r\n" the first size line ends at
// 1, five bytes are taken, and at moves to 1 + 2 + 5 + 2 = 10, where the zero chunk starts.
Dechunked dechunk(const std::string& raw) {
  Dechunked out;
  std::size_t at = raw.find("\r\n\r\n");
  if (at == std::string::npos) return out;
  out.head = raw.substr(0, at);
  at += 4;
  for (;;) {
    const std::size_t lineEnd = raw.find("\r\n", at);
    if (lineEnd == std::string::npos) return out;
    const std::size_t size = std::stoul(raw.substr(at, lineEnd - at), nullptr, 16);
    if (size == 0) {
      // The size line's end and the blank line must follow directly, so a reply with trailers does
      // not count as whole. Later bytes are ignored.
      out.whole = raw.compare(lineEnd, 4, "\r\n\r\n") == 0;
      return out;
    }
    // A chunk cut short, or without its closing CR LF, adds nothing to the body.
    if (raw.size() < lineEnd + 2 + size + 2) return out;
    out.body += raw.substr(lineEnd + 2, size);
    at = lineEnd + 2 + size + 2;
  }
}

std::unique_ptr<HttpServer> serve(ServerHandler handler) {
  auto listener = Listener::Open("127.0.0.1", 0);
  EXPECT_TRUE(listener) << listener.error().Message();
  return HttpServer::Start(std::move(*listener), std::move(handler));
}

TEST(ServerStream, TheBodyArrivesWholeInItsPiecesAndTheConnectionServesAgain) {
  const std::string big(300 * 1024, 'x');
  auto server = serve([&](const ServerRequest& request, const base::Context&) {
    if (request.target == "/export") return streamOf({std::string("fecha;valor\r\n"), big, std::string("fin")});
    return ServerReply{200, {}, "ok"};
  });
  RawConnection kept(server->Port());
  // Both requests are sent at once, and the second asks for the close that lets ReadToClose return
  // with both replies.
  kept.Send(
      "GET /export HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /after HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
      "close\r\n\r\n");
  const std::string raw = kept.ReadToClose();
  const Dechunked got = dechunk(raw);
  EXPECT_NE(got.head.find("Transfer-Encoding: chunked"), std::string::npos) << got.head;
  EXPECT_TRUE(got.whole);
  EXPECT_EQ(got.body, "fecha;valor\r\n" + big + "fin");
  EXPECT_TRUE(raw.ends_with("\r\n\r\nok")) << "the next request on the same connection is answered";
}

TEST(ServerStream, AFailureHalfWayCutsTheConnectionSoTheBodyIsSeenIncomplete) {
  auto server = serve([](const ServerRequest&, const base::Context&) {
    // The first piece goes out before the error, so the status can no longer change; leaving out
    // the last chunk is the sign that remains.
    return streamOf({std::string("fecha;valor\r\n"), std::unexpected(base::Error("disco ilegible"))});
  });
  RawConnection connection(server->Port());
  connection.Send(kRequest);
  const Dechunked got = dechunk(connection.ReadToClose());
  EXPECT_EQ(got.body, "fecha;valor\r\n");
  EXPECT_FALSE(got.whole) << "no last chunk: the client cannot take the cut body for the whole";
}

TEST(ServerStream, AClientThatLeavesEndsTheStreamsContext) {
  std::atomic<bool> waiting{false}, stopped{false};
  auto server = serve([&](const ServerRequest&, const base::Context&) {
    ServerReply reply;
    reply.stream = [&](const base::Context& ctx) -> std::expected<std::string, base::Error> {
      waiting = true;
      // True is taken to mean that the context ended before the 20 s were over.
      if (ctx.WaitFor(20s)) stopped = true;
      return std::unexpected(base::Error("stopped"));
    };
    return reply;
  });
  {
    RawConnection connection(server->Port());
    connection.Send(kRequest);
    // The client may leave only once the stream is waiting; the closing brace below then destroys
    // the connection, which is the departure under test.
    ASSERT_TRUE(testing::Eventually([&] { return waiting.load(); }));
  }
  EXPECT_TRUE(testing::Eventually([&] { return stopped.load(); }));
}

}  // namespace
}  // namespace velotrand::net
