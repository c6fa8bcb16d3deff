/*
 * Brings up a whole agent for each test and talks to it over HTTP as its page would. SetUp builds
 * the store, then the agent on the fake desktop, then the server's fields, and RestartServer puts
 * these behind a loopback port. The token read from the page then goes with each later Call, on
 * which Post, State and PairThroughApi rest.
 */
#include "support/local_api.h"

#include <regex>

#include "support/eventually.h"

namespace velotrand::testing {

void LocalApi::SetUp() {
  auto opened = config::Store::Open(dir / "agent.json");
  ASSERT_TRUE(opened) << opened.error().Message();
  store = *opened;
  agent = agent::Agent::New(store, desktop.Typer(), desktop.Probe());
  server.Store = store;
  server.Agent = agent;
  server.Version = "0.3.0";
  server.DefaultCloud = cloud.BaseURL();
  server.Clock = &clock;
  RestartServer();

  // The token is still empty for this first request; it is taken from the first quoted run of
  // exactly 48 lowercase hex digits in the page.
  const ApiReply page = Call("GET", "/");
  std::smatch found;
  static const std::regex written(R"re("([0-9a-f]{48})")re");
  ASSERT_TRUE(std::regex_search(page.body, found, written)) << "the page carries no token";
  token = found[1].str();
}

void LocalApi::RestartServer() {
  http.reset();
  auto listener = net::Listener::Open("127.0.0.1", 0);
  ASSERT_TRUE(listener) << listener.error().Message();
  // Port 0 lets the system pick a free port, so the real number is known only once the listener is
  // open.
  server.Port = listener->Port();
  auto handler = server.Handler();
  ASSERT_TRUE(handler) << handler.error().Message();
  // Works on a copy, so serverOptions keeps the test's own settings for the next restart.
  net::ServerOptions options = serverOptions;
  options.screen = server.Screen();
  options.quick = &ui::Server::Quick;
  http = net::HttpServer::Start(std::move(*listener), std::move(*handler), std::move(options));
}

void LocalApi::TearDown() { agent->Stop(); }

ApiReply LocalApi::Call(const std::string& method, const std::string& target, const std::string& body) {
  const std::string url = "http://127.0.0.1:" + std::to_string(http->Port()) + target;
  auto response = client_->Do({}, {method, url, {{"X-Agent-Token", token}}, body});
  // A failed exchange marks the test as failed and gives a reply with status 0, so the caller
  // still runs on.
  if (!response) {
    ADD_FAILURE() << method << " " << target << ": " << response.error().Message();
    return {};
  }
  ApiReply reply{response->status, response->body, nullptr};
  if (auto value = base::json::DecodeDocument(response->body)) reply.json = *value;
  return reply;
}

base::json::Value LocalApi::State(const std::string& query) {
  const ApiReply reply = Call("GET", "/api/state" + query);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.json;
}

std::string LocalApi::NewCode() {
  return cloud.Dev("POST", "/dev/connection-codes", {{"new_org", true}}).value("display", "");
}

std::string LocalApi::PairThroughApi(const std::string& name) {
  const ApiReply reply = Post("/api/pair", base::json::Encode({{"Code", NewCode()}, {"Name", name}}));
  EXPECT_EQ(reply.status, 200) << reply.body;
  auto saved = store->Pairing();
  // Both a store that cannot be read and one without a pairing give an empty id.
  return saved && *saved ? (*saved)->Pairing.DeviceID : "";
}

std::map<std::string, int> LocalApi::CloudRequests(const std::string& pcID) {
  std::map<std::string, int> counts;
  const base::json::Value seen = cloud.Dev("GET", "/dev/requests?pc_id=" + pcID);
  for (const auto& [name, count] : seen.items()) {
    counts[name] = count.get<int>();
  }
  return counts;
}

bool LocalApi::WaitForStatus(const std::string& status) {
  return Eventually([&] { return agent->Snapshot().Status == status; });
}

}  // namespace velotrand::testing
