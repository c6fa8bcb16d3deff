// Following phones, unlinking one, and the link code with its QR image.

#include "base/base64.h"
#include "qr/render.h"
#include "support/local_api.h"

namespace velotrand::testing {
namespace {

using namespace std::chrono_literals;
using Phones = LocalApi;

// The follow configuration as the cloud keeps it.
base::json::Value followOf(const config::Store& store) {
  // Asks the cloud directly with the saved address and token, so the tests compare what is stored
  // there and not the agent's own idea of it. With no pairing, or when the call fails, the result
  // is a JSON null, which matches none of the expected objects.
  auto saved = store.Pairing();
  if (!saved || !*saved) return nullptr;
  auto config = cloud::Client::ForDevice((*saved)->Pairing.BaseURL, (*saved)->Token).Config({});
  return config ? cloud::ToJSON(*config) : base::json::Value();
}

TEST_F(Phones, EveryPhoneEndpointNeedsAPairedPC) {
  // Nothing is paired in this test, and "{}" is readable JSON, so the missing pairing is the
  // reason left for refusing.
  for (const char* path : {"/api/link-code", "/api/follow", "/api/unlink"}) {
    SCOPED_TRACE(path);
    const ApiReply reply = Post(path, "{}");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.Error(), "Conecte esta PC primero.");
  }
}

TEST_F(Phones, FollowWritesTheWholeConfigurationAndUnlinkRemovesOnePhone) {
  PairThroughApi();
  struct Step {
    const char* path;
    base::json::Value body;
    base::json::Value expected;
  };
  // The steps build on each other, so their order matters. Follow stores the ids as given, repeats
  // included. Unlinking ph_a then removes both copies, [a, b, a, c] becoming [b, c], and leaves
  // follow_all as it was. "PH_B" differs in case, so it matches nothing and still answers ok. A
  // null "ids" works like a missing one and empties the list.
  const Step steps[] = {
      {"/api/follow", base::json::Value::object(), {{"follow", base::json::Value::array()}, {"follow_all", false}}},
      {"/api/follow",
       {{"ids", {"ph_a", "ph_b", "ph_a", "ph_c"}}, {"all", true}},
       {{"follow", {"ph_a", "ph_b", "ph_a", "ph_c"}}, {"follow_all", true}}},
      {"/api/unlink", {{"id", "ph_a"}}, {{"follow", {"ph_b", "ph_c"}}, {"follow_all", true}}},
      {"/api/unlink", {{"id", "PH_B"}}, {{"follow", {"ph_b", "ph_c"}}, {"follow_all", true}}},
      {"/api/follow",
       {{"ids", nullptr}, {"all", false}},
       {{"follow", base::json::Value::array()}, {"follow_all", false}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.path) + " " + base::json::Encode(step.body));
    const ApiReply reply = Post(step.path, base::json::Encode(step.body));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "{\"ok\":true}\n");
    EXPECT_EQ(followOf(*store), step.expected);
  }
}

TEST_F(Phones, CloudRefusalsReachThePageInTheUsersWords) {
  const std::string pc = PairThroughApi();
  // The fault is set on the config path although the request is an unlink, because unlinking goes
  // through the phone configuration. A 401 gets the agent's own wording, while the 503 below
  // passes the cloud's message on.
  cloud.Dev("POST", "/dev/faults/rest", {{"path", "/v1/devices/me/config"}, {"pc_id", pc}, {"status", 401}});
  EXPECT_EQ(Post("/api/unlink", R"({"id":"x"})").Error(),
            "En el panel le revocaron el acceso a esta PC: vuelva a conectarla.");
  cloud.Dev("POST", "/dev/faults/rest",
            {{"path", "/v1/devices/me/link-codes"}, {"pc_id", pc}, {"status", 503}, {"message", "En mantenimiento"}});
  EXPECT_EQ(Post("/api/link-code").Error(), "En mantenimiento");
}

TEST_F(Phones, TheLinkCodeCarriesAQRImageOfItsCodeNameAndCloud) {
  const std::string pc = PairThroughApi("Caja <1> & Cía");
  // The body is not JSON, and the 200 shows that this endpoint does not look at it.
  const ApiReply reply = Post("/api/link-code", "not read");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const base::json::Value& answer = reply.json;
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"code", "expires_at", "expires_in", "pc", "qr"}));
  EXPECT_EQ(answer["expires_in"], 600);
  EXPECT_EQ(answer["pc"], "Caja <1> & Cía");
  const std::string qr = answer["qr"];
  ASSERT_TRUE(qr.starts_with("data:image/png;base64,"));

  // The image is the one the encoder draws for the phone's JSON at level M.
  const std::string content = "{\"code\":\"" + answer["code"].get<std::string>() +
                              "\",\"pc\":\"Caja \\u003c1\\u003e \\u0026 Cía\",\"url\":\"" + cloud.BaseURL() + "\"}";
  // 22 is the length of "data:image/png;base64,", which the assertion on the prefix has already
  // confirmed.
  auto png = base::Base64Decode(qr.substr(22));
  ASSERT_TRUE(png);
  EXPECT_EQ(*png, *qr::QrPng(content, qr::ErrorCorrection::M));
  EXPECT_EQ(cloud.Dev("POST", "/dev/phones/link", {{"code", content}, {"name", "Lector"}})["pc_id"], pc)
      << "the phone links itself with the QR's text";
}

TEST_F(Phones, ASlowNameRefreshFallsBackToTheSavedName) {
  const std::string pc = PairThroughApi("Caja guardada");
  cloud.Dev("POST", "/dev/pcs/rename", {{"pc_id", pc}, {"name", "Caja de la nube"}});
  // This request also saves the new name, which is why the fallback below gives "Caja de la nube"
  // and not the "Caja guardada" used when pairing.
  EXPECT_EQ(Post("/api/link-code").json["pc"], "Caja de la nube") << "the name changed in the panel";

  cloud.Dev("POST", "/dev/pcs/rename", {{"pc_id", pc}, {"name", "Otro nombre"}});
  cloud.Dev("POST", "/dev/faults/rest", {{"path", "/v1/devices/me"}, {"pc_id", pc}, {"delay_ms", 2000}});
  // The cloud will take 2000 ms to answer and the refresh may wait only 200, so it runs out of
  // time well before the third name arrives.
  server.Limits.linkName = 200ms;
  const ApiReply reply = Post("/api/link-code");
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json["pc"], "Caja de la nube") << "the saved name, not the one the cloud was too slow to give";
}

}  // namespace
}  // namespace velotrand::testing
