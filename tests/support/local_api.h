#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "agent/agent.h"
#include "base/json.h"
#include "config/store.h"
#include "net/http_client.h"
#include "net/http_server.h"
#include "support/fake_clock.h"
#include "support/fake_desktop.h"
#include "support/stand_in_cloud.h"
#include "support/temp_dir.h"
#include "ui/server.h"

namespace velotrand::testing {

struct ApiReply {
  int status = 0;
  std::string body;
  base::json::Value json;  // null when the body is not JSON
  std::string Error() const { return json.is_object() ? json.value("error", "") : ""; }
};

// The agent's local server on a real loopback port, with the stand-in cloud as
// its default cloud, a fake desktop and a clock that moves only when told to.
class LocalApi : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ApiReply Call(const std::string& method, const std::string& target, const std::string& body = "");
  ApiReply Post(const std::string& target, const std::string& body = "{}") { return Call("POST", target, body); }
  base::json::Value State(const std::string& query = "");
  // Serves a new handler of `server`, as a start with the fields as they are now would.
  void RestartServer();

  // A fresh connection code of an organisation of its own, as the panel shows it.
  std::string NewCode();
  // Connects this PC through the API and returns its device id.
  std::string PairThroughApi(const std::string& name = "Caja 1");
  // How many REST requests of each "METHOD /path" the stand-in saw with the PC's token.
  std::map<std::string, int> CloudRequests(const std::string& pcID);
  // Waits (up to 10 s) until the live connection reports `status`.
  bool WaitForStatus(const std::string& status);

  StandInCloud& cloud = StandInCloud::Shared();
  TempDir dir;
  FakeDesktop desktop;
  FakeClock clock;
  std::shared_ptr<config::Store> store;
  std::shared_ptr<agent::Agent> agent;
  ui::Server server;
  net::ServerOptions serverOptions;       // RestartServer adds the server's screen and quick requests
  std::unique_ptr<net::HttpServer> http;  // after `server`: stopped before it
  std::string token;

 private:
  std::shared_ptr<net::HttpClient> client_ = net::NewHttpClient(
      {.timeout = std::chrono::seconds(30), .maxBodyBytes = 16u << 20});  // a state report of long values is megabytes
};

}  // namespace velotrand::testing
