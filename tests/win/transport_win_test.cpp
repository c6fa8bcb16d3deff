// The WinHTTP transports against a scripted loopback server written with Winsock.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/context.h"
#include "base/utf.h"
#include "net/http_client.h"
#include "net/websocket.h"

namespace velotrand::net {
namespace {

using namespace std::chrono_literals;

// How long the server side waits for anything; only a broken transport makes it wait that long.
constexpr auto kPatience = 20s;

// Hands values from one thread to another in the order they were put. Take() gives up after
// kPatience with nullopt, so a script that never reports makes a test fail and not hang.
template <class T>
class Mailbox {
 public:
  void Put(T value) {
    {
      std::lock_guard lock(mu_);
      items_.push_back(std::move(value));
    }
    cv_.notify_all();
  }
  std::optional<T> Take() {
    std::unique_lock lock(mu_);
    // The predicate covers both a value put before the wait began and a wake-up without a value.
    if (!cv_.wait_for(lock, kPatience, [&] { return !items_.empty(); })) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }
  // Does not wait, so the number means something only once the senders are known to be done.
  std::size_t Size() {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
};

struct Request {
  std::string method;
  std::string target;
  std::vector<Header> headers;
  std::string body;

  // Header names match without regard to letter case and the first match wins. A missing header
  // and an empty one both give an empty string.
  std::string Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (base::EqualFoldAscii(key, name)) return value;
    }
    return "";
  }
};

// The opcodes are those of the WebSocket protocol: 0 continues a message, 1 is text, 2 binary, 8
// close, 9 ping and 10 pong. A message in fragments has final false on each frame but its last.
struct Frame {
  int opcode = 0;
  std::string payload;
  bool final = true;
};

// The code goes first with its high byte leading: 1000 becomes the bytes 3 and 232, followed by
// the reason.
std::string closePayload(int code, std::string_view reason) {
  std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return payload + std::string(reason);
}

std::string sha1(std::string_view data) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::string digest(20, '\0');
  ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
  ::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  ::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), static_cast<ULONG>(data.size()), 0);
  ::BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()), 0);
  ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  return digest;
}

// The client's proof that the server understood the handshake. The key is hashed as the text that
// was sent, not decoded first, together with the constant the protocol fixes. The 20 bytes of the
// digest become 28 characters, and a client rejects an upgrade whose value differs.
std::string acceptKey(std::string_view key) {
  const std::string digest = sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  return base::Base64Encode(std::as_bytes(std::span(digest)));
}

// Set when the test ends and its server stops.
class StopSignal {
 public:
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    cv_.notify_all();
  }
  // The flag stays set, so a script that starts to wait after Stop() returns at once.
  bool Wait() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kPatience, [&] { return stopped_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
};

// One accepted connection, seen from the server.
class Peer {
 public:
  Peer(SOCKET socket, StopSignal& stop) : socket_(socket), stop_(stop) {}

  // Keeps the connection open and silent until the test ends; false when kPatience ran out first.
  bool HoldUntilStopped() { return stop_.Wait(); }

  std::optional<Request> ReadRequest() {
    std::size_t end;
    // The head can arrive in pieces. Searching the whole buffer again also finds a blank line that
    // was split between two receives.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    Request request = parseHead(buffer_.substr(0, end));
    buffer_.erase(0, end + 4);
    // A request without Content-Length counts as having no body. Otherwise this waits for the full
    // length, and a connection that ends early gives nullopt.
    const std::string length = request.Header("Content-Length");
    std::string body;
    if (!length.empty() && !take(std::stoul(length), body)) return std::nullopt;
    request.body = std::move(body);
    return request;
  }

  // send() may take only a part, so the rest is offered again, at most 64 KiB a call. A failure
  // just ends the writing, because in some tests the client drops the connection while the server
  // still sends.
  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const int sent = ::send(socket_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 16)), 0);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  void Upgrade(const Request& request) {
    Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
          acceptKey(request.Header("Sec-WebSocket-Key")) + "\r\n\r\n");
  }

  void SendFrame(const Frame& frame) {
    // The top bit marks the last fragment: a whole text message starts with 0x81, the first of
    // several fragments with 0x01.
    std::string out{static_cast<char>((frame.final ? 0x80 : 0) | frame.opcode)};
    const std::size_t size = frame.payload.size();
    // Up to 125 the length fits in the second byte; 126 announces two length bytes and 127 eight.
    // A payload of 1000 gives 126, 3, 232, while 200 KiB needs the long form. The mask bit stays
    // clear, since only clients mask their frames.
    if (size < 126) {
      out += static_cast<char>(size);
    } else if (size <= 0xFFFF) {
      out += static_cast<char>(126);
      for (int shift = 8; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
    } else {
      out += static_cast<char>(127);
      for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
    }
    Write(out + frame.payload);
  }

  // The client's next close or data frame; its pings and pongs are skipped.
  std::optional<Frame> ReadFrame() {
    for (;;) {
      auto frame = readAnyFrame();
      if (!frame || (frame->opcode != 9 && frame->opcode != 10)) return frame;
    }
  }

  // True when the client ends the connection (frames before the end are skipped),
  // false when it keeps it open for kPatience.
  bool WaitForEnd() {
    for (;;) {
      // Bytes read ahead are dropped, because only the way the connection ends matters here.
      buffer_.clear();
      char chunk[4096];
      const int got = ::recv(socket_, chunk, sizeof chunk, 0);
      if (got == 0) return true;
      // A reset counts as the client ending the connection too. Only the receive time-out, which
      // acceptLoop() sets to kPatience, means that it stayed open, and that time starts anew with
      // each receive.
      if (got < 0) return ::WSAGetLastError() != WSAETIMEDOUT;
    }
  }

 private:
  static Request parseHead(std::string_view head) {
    Request request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view first = head.substr(0, lineEnd);
    const std::size_t space = first.find(' ');
    request.method = std::string(first.substr(0, space));
    // The target lies between the first and the last space. In "GET /start HTTP/1.1" these are at
    // 3 and 10, which leaves the six characters from 4 on.
    request.target = std::string(first.substr(space + 1, first.rfind(' ') - space - 1));
    while (lineEnd != std::string_view::npos) {
      const std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      // The last line has no line break, since ReadRequest() cut the head before it; npos as the
      // length then takes the rest.
      const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      request.headers.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(base::TrimSpace(line.substr(colon + 1))));
    }
    return request;
  }

  std::optional<Frame> readAnyFrame() {
    std::string head;
    if (!take(2, head)) return std::nullopt;
    Frame frame;
    frame.final = (head[0] & 0x80) != 0;
    frame.opcode = head[0] & 0x0F;
    const bool masked = (head[1] & 0x80) != 0;
    std::size_t size = head[1] & 0x7F;
    if (size >= 126) {
      std::string extended;
      if (!take(size == 126 ? 2 : 8, extended)) return std::nullopt;
      size = 0;
      // The cast is needed because char is signed here: 0xE8 would otherwise fill the upper bits
      // with ones. The bytes 3 and 0xE8 give 1000.
      for (char c : extended) size = (size << 8) | static_cast<unsigned char>(c);
    }
    std::string mask;
    if (masked && !take(4, mask)) return std::nullopt;
    if (!take(size, frame.payload)) return std::nullopt;
    // Clients mask what they send with four bytes that repeat; the same XOR gives the payload
    // back.
    for (std::size_t i = 0; masked && i < size; ++i) frame.payload[i] ^= mask[i % 4];
    return frame;
  }

  // Takes all or nothing: on false the bytes that came stay in buffer_ and out is unchanged.
  bool take(std::size_t size, std::string& out) {
    while (buffer_.size() < size) {
      if (!fill()) return false;
    }
    out = buffer_.substr(0, size);
    buffer_.erase(0, size);
    return true;
  }

  // An orderly end, an error and a time-out all give false; callers that must tell them apart use
  // WaitForEnd().
  bool fill() {
    char chunk[16384];
    const int got = ::recv(socket_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  SOCKET socket_;
  // Belongs to the Server, which joins the serving threads before its members go away.
  StopSignal& stop_;
  // Bytes received but not used yet. One receive can hold the end of a request and the start of
  // what follows, so readers take from here first and call fill() only when it runs short.
  std::string buffer_;
};

// A loopback listener on an ephemeral port; every connection runs the script
// on a thread of its own and is closed when the script returns.
class Server {
 public:
  using Script = std::function<void(Peer&)>;

  explicit Server(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, SOMAXCONN);
    // The port was left at 0, so bind() chose a free one, and only getsockname() tells which.
    // Connections queue from listen() on, so a client may connect before the acceptor thread runs.
    int size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  // The order matters. The flag comes first so that no new connection is served; shutdown() ends
  // blocked receives and sends, Stop() frees the scripts that hold, and the knock makes accept()
  // return. The serving threads are joined last and without the lock, because serve() needs it to
  // finish and only the acceptor, joined by then, adds to threads_.
  ~Server() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      // Shut down and not closed: serve() still uses the socket and closes it itself.
      for (SOCKET peer : peers_) ::shutdown(peer, SD_BOTH);
    }
    stop_.Stop();
    wakeAcceptor();
    acceptor_.join();
    ::closesocket(listener_);
    for (auto& thread : threads_) thread.join();
  }

  int Port() const { return port_; }
  std::string Url(std::string_view scheme, std::string_view target = "/") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(target);
  }

 private:
  void acceptLoop() {
    for (;;) {
      const SOCKET peer = ::accept(listener_, nullptr, nullptr);
      // Held from the check to the push, so a new connection either sees stopping_ or is in peers_
      // when the destructor shuts them down.
      std::lock_guard lock(mu_);
      if (stopping_ || peer == INVALID_SOCKET) {
        // The knock from wakeAcceptor() ends up here.
        if (peer != INVALID_SOCKET) ::closesocket(peer);
        return;
      }
      // Windows takes these limits as a DWORD of milliseconds, here 20000. They bound each
      // blocking receive and send of a script.
      const DWORD patience = static_cast<DWORD>(std::chrono::milliseconds(kPatience).count());
      ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience), sizeof patience);
      ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&patience), sizeof patience);
      peers_.push_back(peer);
      threads_.emplace_back([this, peer] { serve(peer); });
    }
  }

  void serve(SOCKET socket) {
    Peer peer(socket, stop_);
    script_(peer);
    // Removing and closing under one lock keeps the destructor from shutting down a handle that
    // Windows has meanwhile given to another socket.
    std::lock_guard lock(mu_);
    std::erase(peers_, socket);
    ::closesocket(socket);
  }

  // accept() has no time limit of its own, so a connection to the server's own port makes it
  // return. stopping_ must be set before, or the knock would be served like a client.
  void wakeAcceptor() {
    const SOCKET knock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port_));
    ::connect(knock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::closesocket(knock);
  }

  Script script_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  StopSignal stop_;
  std::mutex mu_;
  bool stopping_ = false;
  std::vector<SOCKET> peers_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

class WinsockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
};
// Registered while statics are initialized, before the tests run. GoogleTest owns the object and
// calls SetUp() ahead of the first test, so Winsock is ready for every socket call in them.
[[maybe_unused]] const auto* const winsock = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

// A port on which nothing listens.
int closedPort() {
  // The system picks a free port for the probe, and closing it leaves a number that refuses
  // connections as long as no other program takes it.
  const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int size = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::closesocket(probe);
  return ntohs(address.sin_port);
}

// Content-Length is added here from the body, so the headers passed in should not hold one.
std::string reply(int status, std::string_view reason, const std::vector<Header>& headers, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  return out + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The letters repeat from a to z, so a lost or shifted piece changes the content as well as the
// length.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

// Each piece follows its size in hexadecimal, so 700 bytes are announced as 2bc. "hello chunked
// world" in fives gives pieces of 5, 5, 5 and 4, then the chunk of size 0 that ends the body. The
// piece size must be above 0 or the loop would not advance.
std::string chunked(std::string_view body, std::size_t piece) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::string_view part = body.substr(at, piece);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", part.size());
    out += std::string(size) + "\r\n" + std::string(part) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Answers each request on a connection with the same bytes, then closes.
Server::Script answerWith(std::string bytes) {
  return [bytes = std::move(bytes)](Peer& peer) {
    // The connection closes when the script returns. That close ends a body sent without a length
    // and cuts short an answer that promised more than it holds.
    if (peer.ReadRequest()) peer.Write(bytes);
  };
}

// Reads the request and never answers.
void holdSilent(Peer& peer) {
  if (peer.ReadRequest()) peer.HoldUntilStopped();
}

HttpRequest get(const Server& server, std::string_view target = "/") {
  return {"GET", server.Url("http", target), {}, ""};
}

// ---------------------------------------------------------------- HTTP

TEST(WinTransportHttp, StatusHeadersAndBodyComeBack) {
  struct Case {
    std::string name;
    std::string answer;
    int status;
    std::string body;
    std::string replyHeader;
  };
  const std::vector<Case> cases = {
      {"ok with a header", reply(200, "OK", {{"X-Reply", "sí"}}, "hello"), 200, "hello", "sí"},
      {"not found with a body", reply(404, "Not Found", {}, R"({"error":{"code":"x"}})"), 404,
       R"({"error":{"code":"x"}})", ""},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, "", ""},
      {"unavailable", reply(503, "Service Unavailable", {}, "busy"), 503, "busy", ""},
      {"chunked", chunked("hello chunked world", 5), 200, "hello chunked world", ""},
      {"body until the connection ends", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end", 200, "to the end",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server(answerWith(c.answer));
    auto response = NewHttpClient()->Do(base::Context(), get(server));
    ASSERT_TRUE(response) << response.error().Message();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.body);
    // Asked for in lower case although the server sends X-Reply, so the lookup must ignore letter
    // case; a header that is not there gives an empty string.
    EXPECT_EQ(response->HeaderValue("x-reply"), c.replyHeader);
  }
}

TEST(WinTransportHttp, RequestArrivesAsSent) {
  struct Case {
    std::string method;
    std::string target;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"POST", "/v1/devices/pair", R"({"code":"ABC-123","name":"Caja 1"})"},
      {"PUT", "/v1/devices/me/config?x=1&y=%20", R"({"follow":[]})"},
      {"GET", "/v1/devices/me/peers", ""},
      {"POST", "/v1/devices/me/revoke", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // Declared before the server, whose threads write to it. Locals go in reverse order, so the
    // server has joined those threads before the mailbox is destroyed.
    Mailbox<Request> seen;
    Server server([&](Peer& peer) {
      if (auto request = peer.ReadRequest()) {
        seen.Put(*request);
        peer.Write(reply(200, "OK", {}, "{}"));
      }
    });
    const HttpRequest request{
        c.method,
        server.Url("http", c.target),
        {{"Content-Type", "application/json"}, {"Authorization", "Bearer tok-1"}, {"X-Name", "Caja de José"}},
        c.body};
    auto response = NewHttpClient()->Do(base::Context(), request);
    ASSERT_TRUE(response) << response.error().Message();
    auto got = seen.Take();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->method, c.method);
    // The target must arrive as given, with %20 neither decoded nor encoded once more.
    EXPECT_EQ(got->target, c.target);
    EXPECT_EQ(got->Header("Content-Type"), "application/json");
    EXPECT_EQ(got->Header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(got->Header("X-Name"), "Caja de José");
    EXPECT_EQ(got->body, c.body);
  }
}

TEST(WinTransportHttp, BodyIsReadUpToTheLimit) {
  const std::string twoMiB = pattern(2u << 20);
  const std::string three = pattern(3000);
  struct Case {
    std::string name;
    std::size_t limit;
    std::string answer;
    std::string body;
  };
  // A body over the limit is cut and still counts as success. In the chunked case the cut at 1000
  // falls inside the second chunk, which covers the bytes from 700 to 1399.
  const std::vector<Case> cases = {
      {"2 MiB read as 1 MiB", 1u << 20, reply(200, "OK", {}, twoMiB), twoMiB.substr(0, 1u << 20)},
      {"chunked answer over the limit", 1000, chunked(three, 700), three.substr(0, 1000)},
      {"exactly the limit", 3000, reply(200, "OK", {}, three), three},
      {"short answer", 1u << 20, reply(200, "OK", {}, "short"), "short"},
      {"answer cut short keeps what came", 1u << 20,
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + three.substr(0, 40), three.substr(0, 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server(answerWith(c.answer));
    auto response = NewHttpClient({.maxBodyBytes = c.limit})->Do(base::Context(), get(server));
    ASSERT_TRUE(response) << response.error().Message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body.size(), c.body.size());
    // Compared as a bool, so a failure does not print bodies of up to 1 MiB.
    EXPECT_TRUE(response->body == c.body);
  }
}

TEST(WinTransportHttp, RedirectComesBackInsteadOfBeingFollowed) {
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    Mailbox<std::string> targets;
    Server server([&](Peer& peer) {
      // Keeps reading, so a client that followed the redirect on the same connection would be
      // recorded too.
      while (auto request = peer.ReadRequest()) {
        targets.Put(request->target);
        peer.Write(reply(status, "Moved", {{"Location", "/elsewhere"}}, ""));
      }
    });
    auto response = NewHttpClient()->Do(base::Context(), get(server, "/start"));
    ASSERT_TRUE(response) << response.error().Message();
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->HeaderValue("Location"), "/elsewhere");
    // Size() need not wait here: a followed redirect would have put its target before Do() could
    // return with that answer.
    EXPECT_EQ(targets.Size(), 1u);
    EXPECT_EQ(targets.Take(), "/start");
  }
}

// The server reads the request and never answers: only the time limit or the caller ends the call.
TEST(WinTransportHttp, SilentServerEndsWithTheContext) {
  struct Case {
    std::string name;
    std::chrono::milliseconds clientLimit;
    std::optional<std::chrono::milliseconds> callerLimit;
    bool cancelWhileWaiting;
    bool cancelBefore;
    const base::Error& reason;
  };
  // The limit that must not apply is 60 s, well past the server's 20 s. If a call obeyed the wrong
  // one, the script would give up first and serverGaveUp would show it.
  const std::vector<Case> cases = {
      {"the client's own limit", 300ms, std::nullopt, false, false, base::ErrDeadlineExceeded()},
      {"the caller's deadline", 60s, 300ms, false, false, base::ErrDeadlineExceeded()},
      {"cancelled while waiting", 60s, std::nullopt, true, false, base::ErrCanceled()},
      {"cancelled before the call", 60s, std::nullopt, false, true, base::ErrCanceled()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> serverGaveUp = false;
    Server server([&](Peer& peer) {
      if (peer.ReadRequest() && !peer.HoldUntilStopped()) serverGaveUp = true;
    });
    const auto made =
        c.callerLimit ? base::WithTimeout(base::Context(), *c.callerLimit) : base::WithCancel(base::Context());
    const base::Context ctx = made.first;
    if (c.cancelBefore) made.second();
    std::thread canceller([&] {
      // Cancels after about 300 ms, when the call is waiting for its answer, unless the context
      // ended before that.
      if (c.cancelWhileWaiting && !ctx.WaitFor(300ms)) made.second();
    });
    auto response = NewHttpClient({.timeout = c.clientLimit})->Do(ctx, get(server));
    // Joined before the first ASSERT, because leaving the test with a joinable std::thread would
    // terminate the program.
    canceller.join();
    ASSERT_FALSE(response) << response->status;
    EXPECT_TRUE(response.error().Is(c.reason)) << response.error().Message();
    EXPECT_FALSE(serverGaveUp) << "the call outlasted the server's patience";
  }
}

TEST(WinTransportHttp, StalledBodyKeepsWhatCame) {
  Server server([](Peer& peer) {
    if (!peer.ReadRequest()) return;
    peer.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part");
    peer.HoldUntilStopped();
  });
  // The limit strikes after the status has come, so the 10 of 100 bytes received are returned as a
  // success. The same limit before any head is an error, as in the test above.
  auto response = NewHttpClient({.timeout = 500ms})->Do(base::Context(), get(server));
  ASSERT_TRUE(response) << response.error().Message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "first part");
}

TEST(WinTransportHttp, NoAnswerIsAnError) {
  const std::vector<std::string> urls = {
      "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1/devices/me",
      "ftp://127.0.0.1/file",
      "no scheme at all",
      "",
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    auto response = NewHttpClient()->Do(base::Context(), {"GET", url, {}, ""});
    ASSERT_FALSE(response) << response->status;
    EXPECT_FALSE(response.error().Message().empty());
    // A refused connection or an unusable address must stay distinguishable from a call that was
    // cancelled or ran out of time.
    EXPECT_FALSE(response.error().Is(base::ErrCanceled()) || response.error().Is(base::ErrDeadlineExceeded()));
  }
}

// https and wss speak TLS: a server that answers in plain HTTP cannot be understood.
TEST(WinTransportTls, PlainServerBehindASecureUrlIsAnError) {
  // Writes without reading, because the client opens with a TLS message in which ReadRequest()
  // would look for the end of an HTTP head.
  Server server([](Peer& peer) { peer.Write(reply(400, "Bad Request", {}, "plain")); });
  auto response = NewHttpClient()->Do(base::Context(), {"GET", server.Url("https"), {}, ""});
  ASSERT_FALSE(response) << response->status;
  EXPECT_FALSE(response.error().Is(base::ErrDeadlineExceeded())) << response.error().Message();

  auto socket = DialWebSocket(base::Context(), server.Url("wss"), {});
  ASSERT_FALSE(socket);
  // HandshakeRefused carries an HTTP status, and without a TLS session there is none to report.
  EXPECT_EQ(socket.error().As<HandshakeRefused>(), nullptr) << socket.error().Message();
}

// ---------------------------------------------------------------- WebSocket

// Upgrades the connection, plays `frames`, then keeps it open until the test ends.
Server::Script upgradeAndSend(std::vector<Frame> frames) {
  return [frames = std::move(frames)](Peer& peer) {
    auto request = peer.ReadRequest();
    if (!request) return;
    peer.Upgrade(*request);
    for (const auto& frame : frames) peer.SendFrame(frame);
    // Returning here would close the connection and could add an unexpected end to what the client
    // reads.
    peer.HoldUntilStopped();
  };
}

std::unique_ptr<WebSocket> dial(const std::string& url, const WebSocketOptions& options = {}) {
  auto socket = DialWebSocket(base::Context(), url, options);
  // An ASSERT is not possible in a function that returns a value, so a failed dial is recorded
  // here and callers must check for null.
  EXPECT_TRUE(socket) << socket.error().Message();
  return socket ? std::move(*socket) : nullptr;
}

TEST(WinTransportWebSocket, HandshakeCarriesTheRequestHeaders) {
  Mailbox<Request> seen;
  Server server([&](Peer& peer) {
    if (auto request = peer.ReadRequest()) {
      seen.Put(*request);
      peer.Upgrade(*request);
    }
  });
  auto socket = dial(server.Url("ws", "/v1/agent/stream"), {.headers = {{"Authorization", "Bearer tok-9"}}});
  ASSERT_TRUE(socket);
  auto request = seen.Take();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->target, "/v1/agent/stream");
  EXPECT_EQ(request->Header("Authorization"), "Bearer tok-9");
  EXPECT_TRUE(base::EqualFoldAscii(request->Header("Upgrade"), "websocket"));
  EXPECT_EQ(request->Header("Sec-WebSocket-Protocol"), "");
}

TEST(WinTransportWebSocket, PlainSchemesConnect) {
  // An http address is accepted for a WebSocket as well, and the letter case of the scheme does
  // not count.
  for (const std::string scheme : {"ws", "http", "WS", "Http"}) {
    SCOPED_TRACE(scheme);
    Server server(upgradeAndSend({{1, "hi"}}));
    auto socket = dial(server.Url(scheme));
    ASSERT_TRUE(socket);
    auto message = socket->Read(base::Context());
    ASSERT_TRUE(message) << message.error().Message();
    EXPECT_EQ(*message, "hi");
  }
}

TEST(WinTransportWebSocket, RefusedHandshakeCarriesTheStatus) {
  // Even 200 is a refusal, since only 101 switches protocols.
  for (int status : {403, 401, 500, 200}) {
    SCOPED_TRACE(status);
    Server server(answerWith(reply(status, "No", {}, "")));
    auto socket = DialWebSocket(base::Context(), server.Url("ws"), {});
    ASSERT_FALSE(socket);
    const auto* refused = socket.error().As<HandshakeRefused>();
    ASSERT_NE(refused, nullptr) << socket.error().Message();
    EXPECT_EQ(refused->status, status);
  }
}

TEST(WinTransportWebSocket, FailedDialIsAnErrorWithoutStatus) {
  auto refused = DialWebSocket(base::Context(), "ws://127.0.0.1:" + std::to_string(closedPort()) + "/", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().As<HandshakeRefused>(), nullptr);

  Server server(holdSilent);
  // Only the context is kept. Its deadline is expected to work without the cancel function.
  const base::Context ctx = base::WithTimeout(base::Context(), 300ms).first;
  auto silent = DialWebSocket(ctx, server.Url("ws"), {});
  ASSERT_FALSE(silent);
  EXPECT_TRUE(silent.error().Is(base::ErrDeadlineExceeded())) << silent.error().Message();
  EXPECT_EQ(silent.error().As<HandshakeRefused>(), nullptr);
}

TEST(WinTransportWebSocket, MessagesComeBackWhole) {
  const std::string big = pattern(200 * 1024);
  struct Case {
    std::string name;
    std::vector<Frame> frames;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"text", {{1, R"({"type":"ready"})"}}, R"({"type":"ready"})"},
      {"binary with zero bytes", {{2, std::string("a\0b\xff", 4)}}, std::string("a\0b\xff", 4)},
      {"empty text", {{1, ""}}, ""},
      {"text in three fragments", {{1, "hel", false}, {0, "lo ", false}, {0, "world"}}, "hello world"},
      {"binary in two fragments", {{2, "12", false}, {0, "34"}}, "1234"},
      {"an empty ping before the message", {{9, ""}, {1, "abcd"}}, "abcd"},
      {"an empty ping between fragments", {{1, "ab", false}, {9, ""}, {0, "cd"}}, "abcd"},
      {"a pong before the message", {{10, "p"}, {1, "abcd"}}, "abcd"},
      {"200 KiB in one frame", {{2, big}}, big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Frame> frames = c.frames;
    // A second message shows that the first Read() took exactly its own frames and that pings and
    // pongs are not delivered as messages.
    frames.push_back({1, "next"});
    Server server(upgradeAndSend(frames));
    auto socket = dial(server.Url("ws"));
    ASSERT_TRUE(socket);
    auto message = socket->Read(base::Context());
    ASSERT_TRUE(message) << message.error().Message();
    EXPECT_EQ(message->size(), c.message.size());
    EXPECT_TRUE(*message == c.message);
    auto next = socket->Read(base::Context());
    ASSERT_TRUE(next) << next.error().Message();
    EXPECT_EQ(*next, "next");
  }
}

TEST(WinTransportWebSocket, MessageOverTheLimitIsAnErrorAndDropsTheConnection) {
  struct Case {
    std::string name;
    std::vector<Frame> frames;
    bool fits;
  };
  // The limit is for the whole message: fragments of 600 and 401 bytes each fit in 1000, but their
  // sum of 1001 does not.
  const std::vector<Case> cases = {
      {"exactly the limit", {{1, pattern(1000)}}, true},
      {"one byte over in one frame", {{1, pattern(1001)}}, false},
      {"over the limit in fragments", {{2, pattern(600), false}, {0, pattern(401)}}, false},
      {"far over the limit", {{2, pattern(300 * 1024)}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mailbox<bool> ended;
    Server server([&](Peer& peer) {
      auto request = peer.ReadRequest();
      if (!request) return;
      peer.Upgrade(*request);
      for (const auto& frame : c.frames) peer.SendFrame(frame);
      ended.Put(peer.WaitForEnd());
    });
    auto socket = dial(server.Url("ws"), {.maxMessageBytes = 1000});
    ASSERT_TRUE(socket);
    auto message = socket->Read(base::Context());
    if (c.fits) {
      ASSERT_TRUE(message) << message.error().Message();
      EXPECT_EQ(message->size(), 1000u);
      // After a message that fits the connection stays open, so the test closes it to let
      // WaitForEnd() return. In the other branch Read() must have dropped it already.
      socket->CloseNow();
    } else {
      ASSERT_FALSE(message);
      EXPECT_EQ(message.error().As<ClosedByPeer>(), nullptr);
    }
    // A nullopt from Take() also differs from true, so a script that never reports fails here.
    EXPECT_EQ(ended.Take(), true);
  }
}

TEST(WinTransportWebSocket, CloseFrameFromThePeerCarriesCodeAndReason) {
  struct Case {
    std::string payload;
    int code;
    std::string reason;
  };
  // A close frame without payload is reported as 1005, which the protocol reserves for a missing
  // code and which is not sent itself.
  const std::vector<Case> cases = {
      {closePayload(4401, "device revoked"), 4401, "device revoked"},
      {closePayload(1000, ""), 1000, ""},
      {closePayload(1001, "going away"), 1001, "going away"},
      {"", 1005, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The message ahead of the close frame must still be delivered; the close shows only in the
    // next Read().
    Server server(upgradeAndSend({{1, "before"}, {8, c.payload}}));
    auto socket = dial(server.Url("ws"));
    ASSERT_TRUE(socket);
    auto first = socket->Read(base::Context());
    ASSERT_TRUE(first) << first.error().Message();
    EXPECT_EQ(*first, "before");
    auto closed = socket->Read(base::Context());
    ASSERT_FALSE(closed);
    const auto* peer = closed.error().As<ClosedByPeer>();
    ASSERT_NE(peer, nullptr) << closed.error().Message();
    EXPECT_EQ(peer->code, c.code);
    EXPECT_EQ(peer->reason, c.reason);
  }
}

TEST(WinTransportWebSocket, ReadEndsWithItsContextAndDropsTheConnection) {
  struct Case {
    std::string name;
    bool cancel;
    const base::Error& reason;
  };
  const std::vector<Case> cases = {
      {"deadline", false, base::ErrDeadlineExceeded()},
      {"cancelled while waiting", true, base::ErrCanceled()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mailbox<bool> ended;
    Server server([&](Peer& peer) {
      auto request = peer.ReadRequest();
      if (!request) return;
      peer.Upgrade(*request);
      peer.SendFrame({1, "only"});
      ended.Put(peer.WaitForEnd());
    });
    auto socket = dial(server.Url("ws"));
    ASSERT_TRUE(socket);
    // Takes the only message, so the next Read() has nothing to return and waits for its context.
    ASSERT_TRUE(socket->Read(base::Context()));
    const auto made = c.cancel ? base::WithCancel(base::Context()) : base::WithTimeout(base::Context(), 300ms);
    const base::Context ctx = made.first;
    std::thread canceller([&] {
      if (c.cancel && !ctx.WaitFor(300ms)) made.second();
    });
    auto message = socket->Read(ctx);
    canceller.join();
    ASSERT_FALSE(message);
    EXPECT_TRUE(message.error().Is(c.reason)) << message.error().Message();
    // The context belonged to one Read(), yet its end costs the whole connection; a caller has to
    // dial again.
    EXPECT_EQ(ended.Take(), true);
  }
}

TEST(WinTransportWebSocket, CloseFromAnotherTaskEndsABlockedRead) {
  struct Case {
    std::string name;
    std::function<void(WebSocket&)> close;
  };
  const std::vector<Case> cases = {
      {"Close", [](WebSocket& socket) { socket.Close(1000, "bye"); }},
      {"CloseNow", [](WebSocket& socket) { socket.CloseNow(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mailbox<bool> ended;
    Server server([&](Peer& peer) {
      auto request = peer.ReadRequest();
      if (!request) return;
      peer.Upgrade(*request);
      peer.SendFrame({1, "first"});
      ended.Put(peer.WaitForEnd());
    });
    auto socket = dial(server.Url("ws"));
    ASSERT_TRUE(socket);
    // Carries both results out of the reader thread, so the test knows that the first Read() is
    // over before it closes the socket.
    Mailbox<std::expected<std::string, base::Error>> reads;
    std::thread reader([&] {
      reads.Put(socket->Read(base::Context()));
      reads.Put(socket->Read(base::Context()));
    });
    auto first = reads.Take();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, "first");
    std::this_thread::sleep_for(100ms);  // lets the second Read start waiting
    c.close(*socket);
    auto second = reads.Take();
    reader.join();
    ASSERT_TRUE(second);
    // Only the failure counts; which error a closed socket gives is left open.
    EXPECT_FALSE(*second);
    EXPECT_EQ(ended.Take(), true);
  }
}

TEST(WinTransportWebSocket, ClosePutsItsFrameOnTheWire) {
  struct Case {
    int code;
    std::string reason;
    std::string sent;
  };
  // A close payload holds at most 125 bytes and the code takes two, so a reason of 200 characters
  // is cut to 123.
  const std::vector<Case> cases = {
      {1007, "failed to unmarshal JSON", "failed to unmarshal JSON"},
      {1000, "", ""},
      {4000, std::string(200, 'r'), std::string(123, 'r')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Mailbox<std::optional<Frame>> frames;
    Mailbox<bool> ended;
    Server server([&](Peer& peer) {
      auto request = peer.ReadRequest();
      if (!request) return;
      peer.Upgrade(*request);
      frames.Put(peer.ReadFrame());
      ended.Put(peer.WaitForEnd());
    });
    auto socket = dial(server.Url("ws"));
    ASSERT_TRUE(socket);
    socket->Close(c.code, c.reason);
    auto frame = frames.Take();
    // The outer optional is empty when the script never reported, the inner one when the
    // connection ended before a frame came.
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ((*frame)->opcode, 8);
    EXPECT_EQ((*frame)->payload, closePayload(c.code, c.sent));
    EXPECT_EQ(ended.Take(), true);
    // A socket closed by its own side gives no more messages, even though this context has no
    // deadline.
    EXPECT_FALSE(socket->Read(base::Context()));
  }
}

}  // namespace
}  // namespace velotrand::net
