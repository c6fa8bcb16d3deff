// The phone list of the state report, against a cloud of the test's own that
// counts what it is asked and holds the first phone list until told.

#include <atomic>
#include <future>
#include <vector>

#include "net/http_server.h"
#include "support/eventually.h"
#include "support/local_api.h"

namespace velotrand::testing {
namespace {

class CountingCloud {
 public:
  CountingCloud() {
    auto listener = net::Listener::Open("127.0.0.1", 0);
    EXPECT_TRUE(listener) << listener.error().Message();
    server_ = net::HttpServer::Start(std::move(*listener), [this](const net::ServerRequest& request,
                                                                  const base::Context&) { return answer(request); });
  }
  // The first phone list is still held: it may end.
  ~CountingCloud() { Release(); }

  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }
  void Release() {
    if (!std::exchange(released_, true)) release_.set_value();
  }

  std::atomic<int> peerLists{0};
  std::atomic<int> configs{0};

 private:
  net::ServerReply answer(const net::ServerRequest& request) {
    net::ServerReply reply;
    reply.SetHeader("Content-Type", "application/json");
    if (request.target == "/v1/devices/me/peers") {
      if (++peerLists == 1) held_.wait();
      reply.body = R"([{"id":"ph_1","name":"Lector del depósito"}])";
    } else if (request.target == "/v1/devices/me/config") {
      ++configs;
      reply.body = R"({"follow":["ph_1"],"follow_all":false})";
    } else {
      reply.status = 404;
      reply.body = R"({"error":{"code":"not_found","message":"No existe."}})";
    }
    return reply;
  }

  std::promise<void> release_;
  std::shared_future<void> held_ = release_.get_future().share();
  bool released_ = false;
  std::unique_ptr<net::HttpServer> server_;  // last: stopped before what its handler uses
};

using PhoneList = LocalApi;

TEST_F(PhoneList, ReportsThatComeWhileTheCloudIsAskedShareThatOneCall) {
  CountingCloud counting;
  ASSERT_TRUE(store->SetPairing(counting.BaseURL(), "pc_1", "Caja", "", "token"));
  serverOptions.handlerThreads = 40;  // every report waits at once
  RestartServer();

  std::vector<std::future<ApiReply>> reports;
  for (int i = 0; i < 40; ++i) {
    reports.push_back(std::async(std::launch::async, [this] { return Call("GET", "/api/state?peers=1"); }));
  }
  EXPECT_TRUE(Eventually([&] { return server.phoneLists.Waiting("pc_1") == 39; }));
  counting.Release();
  for (auto& report : reports) {
    const ApiReply reply = report.get();
    ASSERT_EQ(reply.status, 200);
    ASSERT_EQ(reply.json["peers"].size(), 1u) << reply.body;
    EXPECT_EQ(reply.json["peers"][0]["name"], "Lector del depósito");
    EXPECT_EQ(reply.json["peers"][0]["following"], true);
  }
  EXPECT_EQ(counting.peerLists, 1);
  EXPECT_EQ(counting.configs, 1);

  // A report that comes after asks the cloud again.
  EXPECT_EQ(State("?peers=1")["peers"].size(), 1u);
  EXPECT_EQ(counting.peerLists, 2);
}

}  // namespace
}  // namespace velotrand::testing
