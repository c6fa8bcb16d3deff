// The local server from outside: refusals before any body is read, short log
// lines for bad input, and a state report that costs nothing when unchanged.

#include <chrono>
#include <memory>
#include <vector>

#include "support/eventually.h"
#include "support/local_api.h"
#include "support/log_capture.h"
#include "support/raw_connection.h"

namespace velotrand::testing {
namespace {

using namespace std::chrono_literals;

using GuardsFirst = LocalApi;

TEST_F(GuardsFirst, RequestsThatWillBeRefusedAreAnsweredBeforeTheirBody) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(http->Port()) + "\r\n";
  struct Case {
    const char* name;
    std::string head;
    int status;
    std::string body;
  } cases[] = {
      {"another host", "POST /api/settings HTTP/1.1\r\nHost: evil.example:80\r\n", 403, "Solo desde esta PC.\n"},
      {"no token", "POST /api/settings HTTP/1.1\r\n" + host, 403, "Abra el agente desde su acceso directo.\n"},
      {"no such path", "POST /nada HTTP/1.1\r\n" + host, 404, "404 page not found\n"},
      {"a second start from a page", "POST /show HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n", 403,
       "No.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection client(http->Port());
    // Announces a body that never comes: only an answer from the head can end this.
    client.Send(c.head + "Content-Length: 9223372036854775807\r\n\r\n{");
    const RawReply reply = client.Read();
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.Header("Connection"), "close");
  }
  EXPECT_EQ(Call("GET", "/api/state").status, 200) << "the server goes on";
}

TEST_F(GuardsFirst, ALongBadRequestLeavesAShortLogLine) {
  const std::string bodies[] = {
      R"({"suffix":")" + std::string(60000, 'z'),
      R"({"key_delay_ms":)" + std::string(1900, '9') + "}",  // too large for any number
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 20));
    LogCapture log;
    const ApiReply reply = Post("/api/settings", body);
    EXPECT_EQ(reply.status, 400);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Pedido de la ventana ilegible"), std::string::npos) << text.substr(0, 300);
    EXPECT_LT(text.size(), 600u) << text.substr(0, 600);
  }
}

using ConnectionCap = LocalApi;

// Sockets left open, whether they never sent anything or sit idle between
// requests, give their places to the page.
TEST_F(ConnectionCap, IdleSocketsDoNotLockThePageOut) {
  const std::string favicon =
      "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(http->Port()) + "\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 100; ++i) {
    auto& connection = idle.emplace_back(std::make_unique<RawConnection>(http->Port()));
    connection->TrySend(favicon);
    EXPECT_EQ(connection->Read().status, 204) << i;
  }
  EXPECT_EQ(Call("GET", "/").status, 200);
  EXPECT_EQ(Call("GET", "/api/state").status, 200);

  // New sockets that never send take their places from those; past a
  // moment they make room for the page in turn.
  for (int i = 0; i < 100; ++i) idle.emplace_back(std::make_unique<RawConnection>(http->Port()));
  EXPECT_TRUE(Eventually([&] { return Call("GET", "/").status == 200; }));
  EXPECT_EQ(Call("GET", "/api/state").status, 200);
}

using StateTag = LocalApi;

TEST_F(StateTag, AnUnchangedReportIsNotSentAgain) {
  const auto first = Call("GET", "/api/state");
  ASSERT_EQ(first.status, 200);
  // The same bytes as a report built as one map of members always was.
  EXPECT_EQ(first.body, base::json::Encode(base::json::SortedKeys(first.json)) + "\n");

  RawConnection client(http->Port());
  auto ask = [&](const std::string& tag) {
    client.Send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(http->Port()) +
                "\r\nX-Agent-Token: " + token + "\r\nIf-None-Match: " + tag + "\r\n\r\n");
    return client.Read();
  };
  const RawReply full = ask("\"0\"");
  ASSERT_EQ(full.status, 200);
  const std::string tag = full.Header("ETag");
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(full.Header("Cache-Control"), "no-store");

  const RawReply same = ask(tag);
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  EXPECT_EQ(same.Header("ETag"), tag);

  agent->Handle(cloud::Scan{.Value = "7791234567890"});  // a new event
  const RawReply changed = ask(tag);
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.Header("ETag"), tag);
  EXPECT_NE(changed.body.find("7791234567890"), std::string::npos);

  store->UpdateSettings([](config::Settings& s) { s.Paused = !s.Paused; });  // not an event
  EXPECT_EQ(ask(changed.Header("ETag")).status, 200);
}

}  // namespace
}  // namespace velotrand::testing
