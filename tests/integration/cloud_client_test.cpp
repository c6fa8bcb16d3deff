#include <gtest/gtest.h>

#include "cloud/client.h"
#include "cloud/errors.h"
#include "support/stand_in_cloud.h"

namespace velotrand::cloud {
namespace {

using namespace std::chrono_literals;
using testing::StandInCloud;

class CloudClient : public ::testing::Test {
 protected:
  void SetUp() override {
    device = cloud().PairNewDevice("Caja 1");
    // The added slash makes these tests cover a base address that ends in one; requests must still
    // reach their paths.
    client = Client::ForDevice(cloud().BaseURL() + "/", device.paired.Token);
  }
  // The cloud outlives the test, so a rule that was planted but not used up would otherwise hit
  // the next test's requests.
  void TearDown() override { cloud().Dev("POST", "/dev/faults/clear"); }
  static StandInCloud& cloud() { return StandInCloud::Shared(); }
  void fault(base::json::Value rule) {
    // One use per rule: each case meets just its own fault. The rule is taken by value, so the
    // caller's copy stays as it was.
    rule["count"] = 1;
    cloud().Dev("POST", "/dev/faults/rest", rule);
  }

  StandInCloud::Device device;
  Client client;
};

TEST_F(CloudClient, PairsOnceWithACodeAndActsAsTheDevice) {
  EXPECT_FALSE(device.paired.Token.empty());
  auto me = client.GetMe(base::Context());
  ASSERT_TRUE(me) << me.error().Message();
  EXPECT_EQ(me->Name, "Caja 1");
  EXPECT_EQ(me->DeviceID, device.paired.DeviceID);

  const auto code = cloud().Dev("POST", "/dev/connection-codes", {{"new_org", true}});
  // The first pairing uses up the code, which is why the same code must be refused for the next
  // name.
  ASSERT_TRUE(Pair(base::Context(), cloud().BaseURL(), code["code"], "Caja 2", ""));
  auto again = Pair(base::Context(), cloud().BaseURL(), code["code"], "Caja 3", "");
  ASSERT_FALSE(again);
  const auto* api = again.error().As<APIError>();
  ASSERT_NE(api, nullptr) << again.error().Message();
  EXPECT_GE(api->Status, 400);
  EXPECT_FALSE(api->Message.empty());
}

// The same 200 HTML page is an error when the caller needs a record (code bad_response, with the
// status still 200) and a success when nothing is read from the body.
TEST_F(CloudClient, TellsEveryKindOfFailureApart) {
  struct Case {
    std::string name;
    base::json::Value rule;
    bool wantsResult;
    int status;  // 0: no error
    std::string code, message;
  } cases[] = {
      {"204 without body", {{"status", 204}, {"body", "empty"}}, true, 0, "", ""},
      {"HTML with a result", {{"status", 200}, {"body", "html"}}, true, 200, "bad_response", kNotVelotrand},
      {"HTML without a result", {{"status", 200}, {"body", "html"}}, false, 0, "", ""},
      {"404 empty", {{"status", 404}, {"body", "empty"}}, true, 404, "", "La nube rechazó el pedido (error 404)."},
      {"499 empty", {{"status", 499}, {"body", "empty"}}, true, 499, "", "La nube rechazó el pedido (error 499)."},
      {"500 empty",
       {{"status", 500}, {"body", "empty"}},
       true,
       500,
       "",
       "La nube no está disponible en este momento (error 500). Inténtelo de nuevo en un minuto."},
      {"502 HTML",
       {{"status", 502}, {"body", "html"}},
       true,
       502,
       "",
       "La nube no está disponible en este momento (error 502). Inténtelo de nuevo en un minuto."},
      {"409 with message",
       {{"status", 409}, {"body", "error"}, {"code", "taken"}, {"message", "Ya existe."}},
       true,
       409,
       "taken",
       "Ya existe."},
      {"409 without message",
       {{"status", 409}, {"body", "error"}, {"code", "taken"}, {"message", ""}},
       true,
       409,
       "taken",
       "La nube rechazó el pedido (error 409)."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path must match the method called below, or the rule stays unused and the case sees an
    // ordinary answer.
    const std::string path = c.wantsResult ? "/v1/devices/me/link-codes" : "/v1/devices/me/revoke";
    c.rule["path"] = path;
    c.rule["method"] = "POST";
    fault(c.rule);
    std::expected<void, base::Error> result;
    if (c.wantsResult) {
      auto code = client.NewLinkCode(base::Context());
      if (code) EXPECT_EQ(code->Code, "") << "an empty answer leaves the record empty";
      // Both calls are reduced to a result without a value, so one set of checks serves the two
      // kinds.
      result = code ? std::expected<void, base::Error>() : std::unexpected(code.error());
    } else {
      result = client.RevokeMe(base::Context());
    }
    if (c.status == 0) {
      EXPECT_TRUE(result) << result.error().Message();
      continue;
    }
    ASSERT_FALSE(result);
    const auto* api = result.error().As<APIError>();
    ASSERT_NE(api, nullptr) << result.error().Message();
    EXPECT_EQ(api->Status, c.status);
    EXPECT_EQ(api->Code, c.code);
    EXPECT_EQ(api->Message, c.message);
    // The general error must carry the same sentence as the APIError inside it, because callers
    // may read either.
    EXPECT_EQ(result.error().Message(), c.message);
  }
}

TEST_F(CloudClient, APassedDeadlineIsANetError) {
  // The answer is held for 3000 ms and the deadline is 200 ms, so the deadline passes first by a
  // wide margin.
  fault({{"path", "/v1/devices/me"}, {"method", "GET"}, {"delay_ms", 3000}});
  auto [ctx, cancel] = base::WithTimeout(base::Context(), 200ms);
  auto me = client.GetMe(ctx);
  ASSERT_FALSE(me);
  EXPECT_NE(me.error().As<NetError>(), nullptr);
  EXPECT_EQ(Friendly(me.error()), "Sin conexión con la nube: revise internet.");
}

TEST_F(CloudClient, AnUnreachableCloudIsANetError) {
  // Nothing is expected to listen on port 1 of this machine, so the call fails before any token
  // could matter.
  auto closed = Client::ForDevice("http://127.0.0.1:1", "t").GetMe(base::Context());
  ASSERT_FALSE(closed);
  EXPECT_NE(closed.error().As<NetError>(), nullptr);
}

}  // namespace
}  // namespace velotrand::cloud
