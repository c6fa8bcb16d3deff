// The bytes of one connection to the local server, without a socket: the
// request reader, the screen that decides from each head, then the real
// handler with its guards, request after request while the connection stays
// open. Every answer is a status a client can read, and nothing throws.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_check.h"
#include "net/request_reader.h"
#include "ui/server.h"

namespace net = velotrand::net;
using velotrand::fuzz::Check;
using Stage = net::RequestReader::Stage;

namespace {

constexpr int kRequestsPerInput = 8;

// One server for the whole run: a store in a folder of its own and the fixed
// page key "kkkk…"; no agent, so the page token guards every route that needs one.
struct Serving {
  Serving() {
    const auto dir = std::filesystem::temp_directory_path() / ("velotrand-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    server.Store = *velotrand::config::Store::Open(dir / "agent.json");
    server.Version = "0.0.0";
    server.DefaultCloud = "https://api.velotrand.com";
    server.Key = std::string(48, 'k');
    server.Port = 47830;  // the port the corpus's requests name
    handler = *server.Handler();
    screen = server.Screen();
  }
  velotrand::ui::Server server;
  net::ServerHandler handler;
  net::ServerScreen screen;
};

// Feeds until the reader takes nothing more.
void feed(net::RequestReader& reader, std::string& pending) {
  for (;;) {
    const Stage before = reader.Progress();
    const std::size_t used = reader.Feed(pending);
    pending.erase(0, used);
    if (used == 0 && reader.Progress() == before) return;
  }
}

bool readable(int status) { return status >= 200 && status < 600; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Serving serving;
  std::string pending(velotrand::fuzz::Text(data, size));
  for (int i = 0; i < kRequestsPerInput; ++i) {
    net::RequestReader reader;
    feed(reader, pending);
    if (reader.Progress() == Stage::head) return 0;  // the connection ended mid-head
    if (reader.Progress() == Stage::failed) {
      const int status = reader.FailureStatus();
      Check(status == 400 || status == 413 || status == 431 || status == 501,
            "a request that cannot be read gets a 4xx, or a 501 for a transfer coding it does not know");
      return 0;
    }
    if (auto refusal = serving.screen(reader.Head())) {
      Check(refusal->status >= 400 && refusal->status < 500, "a refusal before the body is a 4xx");
      return 0;
    }
    reader.LimitBody(net::kDefaultBodyCap);
    feed(reader, pending);
    if (reader.Progress() != Stage::done) return 0;
    const bool keepAlive = reader.KeepAlive();
    const net::ServerReply reply = serving.handler(reader.Take(), velotrand::base::Context());
    Check(readable(reply.status), "every request gets a status a client can read");
    if (!keepAlive) return 0;
  }
  return 0;
}
