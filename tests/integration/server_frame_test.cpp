/*
 * Checks the agent's local web server from the socket up to the page it serves. Fixture tests run
 * the real handler and screen on a loopback port: a request passes the Host check, then routing by
 * method and path, then the key or token its route asks for. Raw connections send what an ordinary
 * client would not, while the HTTP client covers the rest. Other tests put small handlers on the
 * same server core, or call the decoding, reply and page-filling helpers directly. The server's
 * port has to be known before its handler is made, so the listener is always opened first.
 */
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <regex>
#include <thread>

#include "agent/agent.h"
#include "app/hand_off.h"
#include "base/log.h"
#include "cloud/errors.h"
#include "net/http_client.h"
#include "net/http_server.h"
#include "support/recorder.h"
#include "support/fake_desktop.h"
#include "support/raw_connection.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/decode.h"
#include "ui/device_error.h"
#include "ui/guards.h"
#include "base/hostname.h"
#include "ui/page_fill.h"
#include "ui/page_text.h"
#include "ui/replies.h"
#include "ui/router.h"
#include "ui/server.h"
#include "ui/token.h"

namespace velotrand::ui {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Has 48 characters, the same length as a page token; tests cut or extend it to get near misses.
constexpr char kKey[] = "0123456789abcdef0123456789abcdef0123456789abcdef";

// A door that one thread opens and others wait for.
class Gate {
 public:
  // Sets the flag under the lock, so a waiter cannot miss it between testing it and going to
  // sleep. A gate never closes again.
  void Open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Returns at once if the gate is already open. Gives up after ten seconds and returns false, so
  // a broken server fails a test instead of hanging it.
  bool Wait() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard lock(mu_);
    return open_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Starts a server on a listener that is already open. Without a screen argument, requests go to
// the handler with no screen set.
std::unique_ptr<net::HttpServer> Serve(net::Listener listener, net::ServerHandler handler,
                                       net::ServerScreen screen = {}) {
  net::ServerOptions options;
  // Short, so that the test of slow headers need not wait long. It applies to every server started
  // here, so a test must send its headers promptly.
  options.headerTimeout = 200ms;
  options.screen = std::move(screen);
  return net::HttpServer::Start(std::move(listener), std::move(handler), options);
}

// Port 0 lets the system choose a free port, so runs do not collide. The caller reads the chosen
// one from the listener.
net::Listener AnyPort() {
  auto listener = net::Listener::Open("127.0.0.1", 0);
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_TRUE(listener) << listener.error().Message();
  return std::move(*listener);
}

std::unique_ptr<net::HttpServer> Serve(net::ServerHandler handler) { return Serve(AnyPort(), std::move(handler)); }

// Writes the request by hand so that Host can be any text, even malformed or empty. Each line in
// extra must bring its own CRLF, since the closing header follows directly. "Connection: close"
// makes the server end the connection after its reply.
std::string RawRequest(std::string_view method, std::string_view target, std::string_view host,
                       std::string_view extra = "") {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" +
         std::string(extra) + "Connection: close\r\n\r\n";
}

// The form of a refusal outside the page: exact text, with nosniff so that a browser does not
// guess another type.
void ExpectPlainText(const RawReply& reply, int status, const std::string& body) {
  EXPECT_EQ(reply.status, status);
  EXPECT_EQ(reply.body, body);
  EXPECT_EQ(reply.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(reply.Header("X-Content-Type-Options"), "nosniff");
}

// The agent's server on a real loopback port, with a per-install key.
class ServerFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    store = *config::Store::Open(dir / "agent.json");
    agent = agent::Agent::New(store, desktop.Typer(), desktop.Probe());
    server.Store = store;
    server.Agent = agent;
    server.Version = "0.3.0";
    server.Key = kKey;
    net::Listener listener = AnyPort();
    // Must be set before Handler and Screen are called, because the Host check compares against
    // this port.
    server.Port = listener.Port();
    auto handler = server.Handler();
    ASSERT_TRUE(handler) << handler.error().Message();
    // The screen is passed along with the handler, as both take part in answering requests.
    http = Serve(std::move(listener), *handler, server.Screen());
    host = "127.0.0.1:" + std::to_string(http->Port());
  }

  // Opens a new connection for each request. Set head for a HEAD request, whose reply has headers
  // that announce a body but no body.
  RawReply Exchange(const std::string& request, bool head = false) {
    RawConnection connection(http->Port());
    connection.Send(request);
    return connection.Read(head);
  }
  net::HttpResponse Call(std::string method, const std::string& target, std::vector<net::Header> headers = {},
                         std::string body = "") {
    auto response = client->Do({}, {std::move(method), "http://" + host + target, std::move(headers), std::move(body)});
    EXPECT_TRUE(response) << response.error().Message();
    // A failed exchange is recorded above and yields an empty response, so the caller's checks
    // fail instead of reading a missing value.
    return response ? *response : net::HttpResponse{};
  }
  // The token that the served page carries.
  std::string PageToken() {
    const auto page = Call("GET", std::string("/?k=") + kKey);
    std::smatch match;
    // The quotes on both sides matter: the page also holds the key, which is 48 hex digits too,
    // but inside paths and so not directly between quotes.
    static const std::regex written(R"re("([0-9a-f]{48})")re");
    // Copies the match out, because it points into the page, which ends with this function. No
    // match gives an empty string.
    return std::regex_search(page.body, match, written) ? match[1].str() : "";
  }
  // Two headers wanted on refusals as much as on successes: no framing by other pages and no copy
  // kept in a cache.
  static void ExpectFramed(const net::HttpResponse& response) {
    EXPECT_EQ(response.HeaderValue("X-Frame-Options"), "DENY") << response.status;
    EXPECT_EQ(response.HeaderValue("Cache-Control"), "no-store") << response.status;
  }

  testing::TempDir dir;
  testing::FakeDesktop desktop;
  std::shared_ptr<config::Store> store;
  std::shared_ptr<agent::Agent> agent;
  Server server;
  // Declared after the Server, so it is destroyed before the Server whose handler it runs.
  std::unique_ptr<net::HttpServer> http;
  std::string host;
  std::shared_ptr<net::HttpClient> client = net::NewHttpClient();
};

TEST_F(ServerFrame, OnlyThisPCAtItsOwnPortGetsPastTheHostCheck) {
  const std::string port = std::to_string(http->Port());
  // Any port but the real one will do: 1, or 2 if the server itself is on 1.
  const std::string otherPort = std::to_string(http->Port() == 1 ? 2 : 1);
  const std::string passes[] = {"127.0.0.1:" + port, "localhost:" + port};
  const std::string refused[] = {
      "LOCALHOST:" + port,
      "LocalHost:" + port,
      "[::1]:" + port,
      "127.0.0.1",
      "localhost",
      "127.0.0.1:",
      "127.0.0.1:" + otherPort,
      "localhost:" + otherPort,
      "[::1]:" + otherPort,
      "127.0.0.1:" + port + "/x",
      "127.0.0.1:" + port + "#",
      "127.0.0.1:+" + port,
      "127.0.0.1:0" + port,
      "127.0.0.1:" + port + "@evil.example",
      "evil.example@127.0.0.1:" + port,
      "127.0.0.1:" + port + ", evil.example",
      "127.0.0.1:" + port + ".",
      "localhost.:" + port,
      "127.0.0.1:1:" + port,
      "127.1:" + port,
      "[::1]" + port,
      "::1:" + port,
      "[0:0:0:0:0:0:0:1]:" + port,
      "example.test:" + port,
      "",
  };
  for (const std::string& hostHeader : passes) {
    SCOPED_TRACE(hostHeader);
    // This route needs neither key nor token, so a 204 depends on the Host check alone.
    const RawReply reply = Exchange(RawRequest("GET", "/favicon.ico", hostHeader));
    EXPECT_EQ(reply.status, 204);
    EXPECT_EQ(reply.Header("X-Frame-Options"), "DENY");
  }
  for (const std::string& hostHeader : refused) {
    SCOPED_TRACE(hostHeader);
    // A route that exists, one that does not and one that needs a token must give the same
    // refusal, which shows that the Host check comes before both routing and the token.
    for (const char* path : {"/favicon.ico", "/no-such-page", "/api/state"}) {
      ExpectPlainText(Exchange(RawRequest("GET", path, hostHeader)), 403, "Solo desde esta PC.\n");
    }
  }
  // Two Host headers, even both right, are refused too.
  ExpectPlainText(Exchange(RawRequest("GET", "/favicon.ico", host, "Host: " + host + "\r\n")), 403,
                  "Solo desde esta PC.\n");
}

TEST_F(ServerFrame, TheApiAnswersOnlyWithThisProcesssToken) {
  const std::string token = PageToken();
  // Stops here if no token was found; otherwise substr(1) on an empty string would throw.
  ASSERT_EQ(token.size(), 48u);
  struct Case {
    const char* name;
    std::vector<net::Header> headers;
    int status;
    // The whole body for a refusal, but only a fragment for a 200, since the state report holds
    // much more than the version.
    std::string body;
  };
  // The earlier process is played by a freshly made token: right in form, but not the one this
  // server gave its page. The shorter one lacks only its first character, so a partial match must
  // not pass.
  const Case cases[] = {
      {"no token", {}, 403, "Abra el agente desde su acceso directo.\n"},
      {"an earlier process's token",
       {{"X-Agent-Token", *NewToken()}},
       403,
       "Abra el agente desde su acceso directo.\n"},
      {"a shorter token", {{"X-Agent-Token", token.substr(1)}}, 403, "Abra el agente desde su acceso directo.\n"},
      {"the page's token", {{"X-Agent-Token", token}}, 200, "\"version\":\"0.3.0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = Call("GET", "/api/state", c.headers);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 200) {
      EXPECT_NE(response.body.find(c.body), std::string::npos) << response.body;
    } else {
      EXPECT_EQ(response.body, c.body);
    }
    EXPECT_EQ(response.HeaderValue("Content-Type"), c.status == 200 ? "application/json" : "text/plain; charset=utf-8");
    ExpectFramed(response);
  }
}

TEST_F(ServerFrame, EveryApiRouteIsGuardedAndKnowsItsMethod) {
  const std::pair<const char*, const char*> routes[] = {
      {"GET", "/api/state"},      {"POST", "/api/login"},         {"POST", "/api/link-code"}, {"POST", "/api/unlink"},
      {"POST", "/api/autostart"}, {"POST", "/api/history/clear"}, {"POST", "/api/open"},      {"POST", "/api/pair"},
      {"POST", "/api/unpair"},    {"POST", "/api/settings"},      {"POST", "/api/follow"},    {"POST", "/api/test"},
      {"POST", "/api/close"},
  };
  for (const auto& [method, path] : routes) {
    SCOPED_TRACE(std::string(method) + " " + path);
    // Even the routes that unpair or close the agent can be called here, because the wrong token
    // must stop them before they act.
    const auto refused = Call(method, path, {{"X-Agent-Token", "0"}}, "{}");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "Abra el agente desde su acceso directo.\n");
    EXPECT_EQ(refused.HeaderValue("X-Content-Type-Options"), "nosniff");
    ExpectFramed(refused);
    const bool get = std::string_view(method) == "GET";
    // Sent without a token and still answered 405 rather than 403: the method is settled before
    // the token is looked at.
    const auto wrong = Call(get ? "POST" : "GET", path);
    EXPECT_EQ(wrong.status, 405);
    // A GET route also takes HEAD, so Allow must name both.
    EXPECT_EQ(wrong.HeaderValue("Allow"), get ? "GET, HEAD" : "POST");
    ExpectFramed(wrong);
  }
}

TEST_F(ServerFrame, ThePageNeedsTheKeyInItsAddress) {
  struct Case {
    std::string target;
    bool served;
  };
  // A key one character short is refused like a wrong one. When k appears twice the first counts,
  // so a trailing "k=other" does no harm.
  const Case cases[] = {
      {"/", false},
      {"/?k=wrong", false},
      {std::string("/?k=") + std::string(kKey).substr(0, 47), false},
      {std::string("/?k=") + kKey, true},
      {std::string("/?k=") + kKey + "&k=other&x=1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = Call("GET", c.target);
    EXPECT_EQ(response.HeaderValue("Content-Type"), "text/html; charset=utf-8");
    ExpectFramed(response);
    if (!c.served) {
      EXPECT_EQ(response.status, 403);
      // Fixes the length in bytes separately, since the comparison with the constant below would
      // still pass if the constant itself changed.
      EXPECT_EQ(response.body.size(), 189u);
      EXPECT_EQ(response.body, kPageRefusal);
      // An absent header reads as empty: the policy comes only with the real page.
      EXPECT_EQ(response.HeaderValue("Content-Security-Policy"), "");
      continue;
    }
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.HeaderValue("Content-Security-Policy"),
              "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'");
    EXPECT_NE(response.body.find("<title>Velotrand · esta PC</title>"), std::string::npos);
  }
}

TEST_F(ServerFrame, ThePagesStylesheetAndModulesAreServedUnderItsKey) {
  const auto page = Call("GET", std::string("/?k=") + kKey);
  ASSERT_EQ(page.status, 200);
  // Without unsafe-inline the browser ignores inline scripts and styles, so any that slipped into
  // the page would silently do nothing. The checks below keep them out.
  EXPECT_EQ(page.HeaderValue("Content-Security-Policy").find("unsafe-inline"), std::string::npos);
  for (const char* inline_ : {"<script>", "<style", " style="}) {
    EXPECT_EQ(page.body.find(inline_), std::string::npos) << inline_;
  }
  // The leading space limits the match to attributes such as " onclick=", not words that merely
  // contain "on".
  EXPECT_FALSE(std::regex_search(page.body, std::regex(R"( on[a-z]+=)"))) << "an event handler attribute";
  // The key is part of the path because a browser loading a stylesheet or module cannot add a
  // header of ours.
  const std::string root = std::string("/p/") + kKey + "/";
  struct Case {
    std::string file;
    std::string type;
    // False only skips the search in the page's text; the file must be served all the same.
    bool namedByThePage;
  };
  const Case cases[] = {
      {"page.css", "text/css; charset=utf-8", true},          {"theme.js", "text/javascript; charset=utf-8", true},
      {"main.js", "text/javascript; charset=utf-8", true},    {"api.js", "text/javascript; charset=utf-8", false},
      {"format.js", "text/javascript; charset=utf-8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.namedByThePage) EXPECT_NE(page.body.find("\"" + root + c.file + "\""), std::string::npos);
    // The query plays no part in finding the file.
    const auto reply = Call("GET", root + c.file + "?v=1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.HeaderValue("Content-Type"), c.type);
    EXPECT_EQ(reply.HeaderValue("X-Content-Type-Options"), "nosniff");
    ExpectFramed(reply);
    // The fallback makes a file missing from the built-in set fail the comparison, as no served
    // file has that text.
    EXPECT_EQ(reply.body, FindPageFile(c.file).value_or("missing"));
  }
}

TEST_F(ServerFrame, ThePagesFilesAreRefusedWithoutItsKey) {
  const std::string key = kKey;
  struct Case {
    std::string method;
    std::string target;
    int status;
  };
  // The key is judged first: with a wrong one, even a POST gets 403, while the right key leads on
  // to 404 for an unknown file or 405 for a wrong method. It must be the whole path segment, so an
  // extra "0" fails, and a key in the query does not count here.
  const Case cases[] = {
      {"GET", "/p/wrong/main.js", 403},           {"GET", "/p/" + key.substr(0, 47) + "/main.js", 403},
      {"GET", "/p/" + key + "0/main.js", 403},    {"GET", "/p//main.js", 403},
      {"GET", "/p/main.js?k=" + key, 403},        {"POST", "/p/wrong/main.js", 403},
      {"GET", "/p/" + key + "/index.html", 404},  {"GET", "/p/" + key + "/nothing.js", 404},
      {"GET", "/p/" + key + "/sub/main.js", 404}, {"GET", "/p/" + key, 404},
      {"POST", "/p/" + key + "/main.js", 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const auto reply = Call(c.method, c.target);
    EXPECT_EQ(reply.status, c.status);
    ExpectFramed(reply);
    if (c.status == 403) {
      EXPECT_EQ(reply.body, kPageRefusal);
      EXPECT_EQ(reply.HeaderValue("Content-Type"), "text/html; charset=utf-8");
    }
    if (c.status == 405) EXPECT_EQ(reply.HeaderValue("Allow"), "GET, HEAD");
    // No refusal may carry any of a module's source.
    EXPECT_EQ(reply.body.find("import"), std::string::npos);
  }
  // A right key does not help a request with a foreign Host, and the refusal is the plain one, not
  // the page's.
  const RawReply foreign =
      Exchange(RawRequest("GET", "/p/" + key + "/main.js", "example.test:" + std::to_string(http->Port())));
  ExpectPlainText(foreign, 403, "Solo desde esta PC.\n");
}

TEST_F(ServerFrame, RoutesGoByMethodAndExactPath) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    std::string allow;
  };
  // Paths must match to the letter: a trailing slash or "/index.html" finds nothing. A known path
  // with a wrong method gets 405 and the methods it allows.
  const Case cases[] = {
      {"GET", "/index.html", 404, ""},   {"GET", "/api/state/", 404, ""},  {"POST", "/api/state", 405, "GET, HEAD"},
      {"DELETE", "/", 405, "GET, HEAD"}, {"GET", "/favicon.ico", 204, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const auto response = Call(c.method, c.path);
    EXPECT_EQ(response.status, c.status);
    // Where no methods are given, this checks that the header is absent.
    EXPECT_EQ(response.HeaderValue("Allow"), c.allow);
    if (c.status == 204) EXPECT_EQ(response.body, "");
    ExpectFramed(response);
  }
}

TEST_F(ServerFrame, HeadAnswersGetRoutesWithoutABody) {
  const std::string token = PageToken();
  struct Case {
    std::string target;
    std::string extra;
    int status;
  };
  const Case cases[] = {
      {std::string("/?k=") + kKey, "", 200},
      {"/api/state", "X-Agent-Token: " + token + "\r\n", 200},
      {"/favicon.ico", "", 204},
      {std::string("/p/") + kKey + "/main.js", "", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Kept open here instead of using Exchange, so that bytes after the headers can be noticed.
    RawConnection connection(http->Port());
    connection.Send(RawRequest("HEAD", c.target, host, c.extra));
    // Stops after the headers. Without the flag it would wait for the body that Content-Length
    // announces.
    const RawReply head = connection.Read(/*head=*/true);
    EXPECT_EQ(head.status, c.status);
    EXPECT_TRUE(connection.ClosedWithoutReply()) << "HEAD sent a body";
    const RawReply get = Exchange(RawRequest("GET", c.target, host, c.extra));
    // HEAD must report the length GET would have, not the zero bytes it sends.
    EXPECT_EQ(head.Header("Content-Length"), get.Header("Content-Length"));
  }
}

// The token belongs to the Server, not to a handler, so a page that is already open keeps working
// when the handler is made again on another port.
TEST_F(ServerFrame, ASecondHandlerKeepsThePageToken) {
  const std::string first = PageToken();
  net::Listener listener = AnyPort();
  // The new port has to be in place before Handler, or the Host check would still expect the old
  // one.
  server.Port = listener.Port();
  auto again = server.Handler();
  ASSERT_TRUE(again);
  // The new server is already running when this assignment destroys the old one.
  http = Serve(std::move(listener), *again, server.Screen());
  host = "127.0.0.1:" + std::to_string(http->Port());
  EXPECT_EQ(PageToken(), first);
  EXPECT_EQ(Call("GET", "/api/state", {{"X-Agent-Token", first}}).status, 200);
}

TEST_F(ServerFrame, KeepAliveServesSeveralRequestsOnOneConnection) {
  RawConnection connection(http->Port());
  for (int i = 0; i < 3; ++i) {
    // Has no Connection header, since HTTP/1.1 keeps a connection open by default; RawRequest
    // would ask to close it.
    connection.Send("GET /favicon.ico HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    EXPECT_EQ(connection.Read().status, 204) << i;
  }
}

TEST(ServerFrameCore, ASlowRequestDoesNotHoldUpOthers) {
  // Declared before the server, whose handler uses it by reference.
  Gate release;
  auto http = Serve([&](const net::ServerRequest& request, const base::Context&) {
    if (request.target == "/slow") release.Wait();
    return net::ServerReply{200, {}, request.target};
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(http->Port());
  Gate slowDone;
  std::thread slow([&] {
    EXPECT_EQ(net::NewHttpClient()->Do({}, {"GET", base + "/slow", {}, ""})->body, "/slow");
    slowDone.Open();
  });
  const auto fast = net::NewHttpClient()->Do({}, {"GET", base + "/fast", {}, ""});
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->body, "/fast");
  // The fast reply came while the slow request was still held, so the two did not queue.
  EXPECT_FALSE(slowDone.IsOpen());
  // Has to come before the join: the slow thread ends only once its request is let go.
  release.Open();
  slow.join();
}

TEST(ServerFrameCore, TheRequestContextEndsWithTheExchange) {
  // These and the two below are declared before the server, because its handler refers to them.
  Gate started, ended;
  base::Context seen;
  std::mutex mu;
  auto http = Serve([&](const net::ServerRequest& request, const base::Context& ctx) {
    {
      std::lock_guard lock(mu);
      // A copy that outlives the request, so the test can look at the context after the exchange.
      // Each request replaces it.
      seen = ctx;
    }
    started.Open();
    if (request.target == "/wait") {
      // Returns only when the context ends, so the ended gate opens only if the server noticed
      // that the client had gone.
      ctx.Wait();
      ended.Open();
    }
    return net::ServerReply{200, {}, "done"};
  });

  // The client goes away while its request runs.
  RawConnection leaving(http->Port());
  leaving.Send(RawRequest("GET", "/wait", "127.0.0.1"));
  // Waits until the handler is running; a client that closed earlier might leave before there was
  // a context to end.
  ASSERT_TRUE(started.Wait());
  leaving.Close();
  EXPECT_TRUE(ended.Wait());

  // The reply is written.
  RawConnection staying(http->Port());
  staying.Send(RawRequest("GET", "/quick", "127.0.0.1"));
  EXPECT_EQ(staying.Read().body, "done");
  std::lock_guard lock(mu);
  // By now this is the context of the quick request, which must have ended although nobody left
  // early.
  EXPECT_TRUE(seen.Done());
}

TEST(ServerFrameCore, HeadersThatArriveTooSlowlyAreDropped) {
  auto http = Serve([](const net::ServerRequest&, const base::Context&) { return net::ServerReply{200, {}, "ok"}; });
  RawConnection stalled(http->Port());
  // Lacks the blank line that ends the headers, so the server keeps waiting for more until its
  // header time runs out.
  stalled.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  EXPECT_TRUE(stalled.Read().closed);

  RawConnection idle(http->Port());
  EXPECT_TRUE(idle.Read().closed) << "a connection that never sends is dropped too";

  RawConnection prompt(http->Port());
  // Shows that the limit spares a request whose headers arrive whole.
  prompt.Send(RawRequest("GET", "/", "127.0.0.1"));
  EXPECT_EQ(prompt.Read().body, "ok");
}

// A request record as an endpoint would read it.
struct Sample {
  std::string code;
  std::int64_t seconds = 0;
};

// Runs decode on a hand-made request, with no server involved. The tooLarge flag stands for the
// mark the server puts on a body it has cut.
std::expected<Sample, base::Error> DecodeSample(std::string body, bool tooLarge = false) {
  net::ServerRequest request;
  request.body = std::move(body);
  request.bodyTooLarge = tooLarge;
  Sample sample;
  auto result = decode(
      request, [&](base::json::ObjectReader& r) { r.Field("code", sample.code).Field("seconds", sample.seconds); });
  if (!result) return std::unexpected(result.error());
  // A field the body did not mention still has its default: empty text or 0.
  return sample;
}

// Reading is lenient where no meaning is lost: key case is ignored, unknown keys are skipped, null
// counts as an empty object, and text after the first value is not read.
TEST(ServerFrameDecode, ReadsTheFirstValueIntoKnownFields) {
  struct Case {
    const char* name;
    std::string body;
    std::string code;
    std::int64_t seconds;
  };
  const Case cases[] = {
      {"exact keys", R"({"code":"AB12","seconds":5})", "AB12", 5},
      {"keys in another case, unknown keys", R"({"CODE":"AB12","Seconds":3,"extra":[1,2]})", "AB12", 3},
      {"null", "null", "", 0},
      {"empty object", "{}", "", 0},
      {"text after the value", R"({"code":"x"} not read)", "x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sample = DecodeSample(c.body);
    ASSERT_TRUE(sample) << sample.error().Message();
    EXPECT_EQ(sample->code, c.code);
    EXPECT_EQ(sample->seconds, c.seconds);
  }
}

TEST(ServerFrameDecode, UnreadableBodiesGetOneSentenceAndALogLine) {
  // Valid JSON, so only its size can be the reason for refusing it.
  const std::string longValue = R"({"code":")" + std::string(70000, 'a') + R"("})";
  struct Case {
    const char* name;
    std::string body;
    bool tooLarge;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"not JSON", "code=AB12", false},
      {"a number sent as text", R"({"seconds":"5"})", false},
      {"a list", "[1]", false},
      {"a value past the limit", longValue, false},
      {"a value past the limit, cut by the server", longValue.substr(0, kBodyLimit), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so a line logged by an earlier one cannot satisfy the check.
    testing::LogCapture log;
    const auto sample = DecodeSample(c.body, c.tooLarge);
    ASSERT_FALSE(sample);
    // The window gets one sentence whatever the cause; the log line tells the cases apart for
    // whoever investigates.
    EXPECT_EQ(sample.error().Message(), "La ventana mandó datos que no se entienden. Recárguela con F5.");
    EXPECT_NE(log.Text().find("Pedido de la ventana ilegible: "), std::string::npos);
  }
}

TEST(ServerFrameCore, ABodyOverTheLimitReachesTheHandlerCut) {
  auto http = Serve(Router({{"POST", "/echo", [](const Request& request, const base::Context&) {
                               Sample sample;
                               auto read =
                                   decode(request, [&](base::json::ObjectReader& r) { r.Field("code", sample.code); });
                               // The handler itself answers for an oversized body, so the page
                               // gets a readable error instead of a dropped connection.
                               if (!read) return fail(read.error());
                               return writeJSON(200, base::json::Value{{"code", sample.code}});
                             }}}));
  const std::string url = "http://127.0.0.1:" + std::to_string(http->Port()) + "/echo";
  // The JSON around the letters takes 11 bytes, so with kBodyLimit - 12 letters the body is one
  // byte under the limit. The next one is 11 bytes over it.
  const std::string fits = R"({"code":")" + std::string(kBodyLimit - 12, 'a') + R"("})";
  const std::string over = R"({"code":")" + std::string(kBodyLimit, 'a') + R"("})";
  const auto accepted = net::NewHttpClient()->Do({}, {"POST", url, {}, fits});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  const auto refused = net::NewHttpClient()->Do({}, {"POST", url, {}, over});
  ASSERT_TRUE(refused) << refused.error().Message();
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, "{\"error\":\"La ventana mandó datos que no se entienden. Recárguela con F5.\"}\n");
}

TEST(ServerFrameReplies, JsonAndErrorsKeepTheirWireForm) {
  const Reply json = writeJSON(200, base::json::Value{{"b", "<a & b>"}, {"a", 1}});
  EXPECT_EQ(json.body, "{\"b\":\"\\u003ca \\u0026 b\\u003e\",\"a\":1}\n");
  EXPECT_EQ(json.HeaderValue("Content-Type"), "application/json");

  const Reply failed = fail(base::Error("No hay conexión."));
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.body, "{\"error\":\"No hay conexión.\"}\n");

  // The cause, "disco lleno", does not reach the window; the sentence sends the user to the log
  // instead.
  const Reply local = failLocal("No se pudo guardar la configuración", base::Error("disco lleno"));
  EXPECT_EQ(local.status, 400);
  EXPECT_EQ(local.body,
            "{\"error\":\"No se pudo guardar la configuración. El detalle quedó en agent.log (Acerca de › Abrir "
            "carpeta, al pie de la ventana).\"}\n");
}

// Only the 401 is reworded. A 403 from the cloud and an error that did not come from it keep their
// own message.
TEST(ServerFrameReplies, OnlyARefusedDeviceTokenBecomesTheRevokedSentence) {
  EXPECT_EQ(deviceErr(cloud::MakeAPIError(401, "unauthorized", "No autorizado.")).Message(),
            "En el panel le revocaron el acceso a esta PC: vuelva a conectarla.");
  EXPECT_EQ(deviceErr(cloud::MakeAPIError(403, "forbidden", "Prohibido.")).Message(), "Prohibido.");
  EXPECT_EQ(deviceErr(base::Error("otra cosa")).Message(), "otra cosa");
  EXPECT_FALSE(base::Hostname().empty());
}

TEST(ServerFramePage, TheTokenAndKeyGoWhereThePageNamesThem) {
  // Every occurrence of a known name is filled in, here the token twice, and an unknown one such
  // as {{Other}} is left as it stands.
  const auto page = FillPage(
      "<meta content=\"{{Token}}\"><script src=\"/p/{{Key}}/main.js\"></script>{{Token}}{{Other}}", "0a1b", "k_1-Z");
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_EQ(*page, "<meta content=\"0a1b\"><script src=\"/p/k_1-Z/main.js\"></script>0a1b{{Other}}");
  EXPECT_EQ(FillPage("<p>{{Key}}</p>", "", ""), "<p></p>") << "an empty key switches the key's checks off";
}

// Values are refused, not escaped, because they land in attributes, paths and text, each with its
// own escaping rules. Letters, digits, "_" and "-" pass, as the key in the test above shows; even
// a harmless "ñ" does not.
TEST(ServerFramePage, AValueThatCouldBreakOutOfItsPlaceIsRefused) {
  const std::string refused[] = {
      "</script>\"'\\&\u2028\n", "\"'<&> x=y", "k'1", "a b", "x\ny", "../x", "k%27", "a=b", "\xC3\xB1",
      std::string("a\0b", 3),
  };
  for (const std::string& value : refused) {
    SCOPED_TRACE(value);
    // Each value is tried as the token and then as the key, with the other one valid, so each
    // check is proved separately.
    EXPECT_FALSE(FillPage("<p>{{Token}}</p>", value, "k"));
    EXPECT_FALSE(FillPage("<a href=\"/p/{{Key}}/\">", "t", value));
  }
}

TEST_F(ServerFrame, AKeyThatCouldBreakOutOfThePageStopsTheServerFromStarting) {
  server.Key = "k\"><script src=//x.example/a.js></script>";
  // The bad key is reported when the handler is made, before any request could be served with it.
  EXPECT_FALSE(server.Handler());
}

TEST_F(ServerFrame, ShowAndQuitAreRefusedToPagesAndWrongKeys) {
  int shown = 0;
  int quits = 0;
  // Set after SetUp has made the handler, so the handler must look the callbacks up when a request
  // arrives.
  server.OnShow = [&] { ++shown; };
  server.OnQuit = [&] { ++quits; };
  struct Case {
    std::vector<net::Header> headers;
  } refused[] = {
      {{{"X-Velotrand-Key", kKey}, {"Origin", "http://127.0.0.1:1"}}},
      {{{"X-Velotrand-Key", "otra"}}},
      {{}},
  };
  for (const char* path : {"/show", "/quit"}) {
    for (const auto& c : refused) {
      const auto reply = Call("POST", path, c.headers, R"({"connect":"velotrand://conectar?code=ABCD2345"})");
      EXPECT_EQ(reply.status, 403) << path;
      EXPECT_EQ(reply.body, "No.\n");
      // The header marks an answer from the agent to a caller it accepts, so a refusal leaves it
      // out.
      EXPECT_EQ(reply.HeaderValue("X-Velotrand"), "");
    }
  }
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(quits, 0);
  // The refused bodies held a valid link, and it must not have been kept for the page.
  EXPECT_FALSE(server.prefill.take());

  // None of these yields a link: empty, an empty link, not JSON, and an empty object behind 5000
  // spaces.
  const std::vector<std::string> bodies = {"", R"({"connect":""})", "no es json", std::string(5000, ' ') + "{}"};
  for (const std::string& body : bodies) {
    const auto reply = Call("POST", "/show", {{"X-Velotrand-Key", kKey}}, body);
    EXPECT_EQ(reply.status, 204);
    EXPECT_EQ(reply.HeaderValue("X-Velotrand"), "1");
  }
  // Once for each of the four bodies above.
  EXPECT_EQ(shown, 4) << "the window is shown even when the body cannot be read";
  EXPECT_FALSE(server.prefill.take());
}

TEST_F(ServerFrame, ASecondStartHandsItsLinkOver) {
  // Both links are handed over before the page takes one, so the second must replace the first
  // rather than queue behind it.
  ASSERT_TRUE(app::askToShow("http://" + host + "/", kKey, "velotrand://conectar?code=wxyz-2345"));
  ASSERT_TRUE(app::askToShow("http://" + host + "/", kKey, "velotrand://conectar?code=ABCD-2345"));
  const auto link = server.prefill.take();
  ASSERT_TRUE(link);
  // The dash people type for readability is dropped from the code.
  EXPECT_EQ(link->Code, "ABCD2345") << "only the newest link waits for the page";
  // With a wrong key the caller learns that nobody took its request.
  EXPECT_FALSE(app::askToShow("http://" + host + "/", "otra clave", ""));
}

// The agent quits once its answer is out, so the asking start learns it was heard.
// What the I/O thread answers itself must never wait for the cloud, a disk write or a person.
TEST(ServerQuickRoutes, OnlyReadsFromMemoryAreQuick) {
  // The choice goes by method and target alone. HEAD counts like GET, and a wrong key or an
  // unknown file under /p/ is still quick, since refusing it takes no waiting. Asking for peers
  // makes the state report slow wherever the parameter stands in the query.
  struct Case {
    const char* method;
    const char* target;
    bool quick;
  } cases[] = {
      {"GET", "/api/state", true},
      {"HEAD", "/?k=abc", true},
      {"GET", "/p/app.js", true},
      {"GET", "/favicon.ico", true},
      {"GET", "/api/state?peers=1", false},
      {"GET", "/api/state?x=1&peers=1", false},
      {"POST", "/api/state", false},
      {"POST", "/api/settings", false},
      {"POST", "/quit", false},
      {"GET", "/api/other", false},
  };
  for (const Case& c : cases) {
    // Carries no headers or body, as Quick is expected to decide without them.
    Request head;
    head.method = c.method;
    head.target = c.target;
    EXPECT_EQ(Server::Quick(head), c.quick) << c.method << " " << c.target;
  }
}

TEST_F(ServerFrame, AnotherStartAsksTheAgentToQuit) {
  testing::Recorder<std::string> quits;
  server.OnQuit = [&] { quits.Add("quit"); };
  // Comes first, so that a quit caused by the wrong key would be counted below.
  EXPECT_FALSE(app::askToQuit("http://" + host + "/", "otra clave"));
  EXPECT_TRUE(app::askToQuit("http://" + host + "/", kKey));
  // The callback may run after the caller has its answer, so the test waits for it instead of
  // checking at once.
  ASSERT_TRUE(quits.WaitForCount(1));
  EXPECT_EQ(quits.Items().size(), 1u);
}

TEST_F(ServerFrame, ALinkWhilePairedIsRefusedWithANotice) {
  // Writes a pairing straight into the store; no cloud is needed to make the PC count as
  // connected.
  ASSERT_TRUE(store->SetPairing("https://nube.example", "pc-1", "Caja", "", "t"));
  server.Prefill("velotrand://conectar?code=ABCD2345");
  // The link is dropped, not kept for later, so it cannot surface after a disconnect.
  EXPECT_FALSE(server.prefill.take());
  EXPECT_EQ(server.LinkNotice().first,
            "Esta PC ya está conectada a su empresa. Para conectarla con otro código, primero desconéctela "
            "(Opciones › Cuenta › Desconectar).");
  // The number beside the text is above zero once a notice has been given.
  EXPECT_GT(server.LinkNotice().second, 0);
  server.Prefill("no es un enlace");
}

}  // namespace
}  // namespace velotrand::ui
