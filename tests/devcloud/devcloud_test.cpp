/*
 * Exercises the development cloud from outside, through real HTTP requests and streams against a
 * server started in the test process. The fixture gives each test a fresh server with a fake
 * clock, and its helpers build the usual chain: a connection code, a PC paired with it, a phone
 * linked to that PC. Most tests walk a table of cases and name the failing row in the message. The
 * last ones start their own server, or the built program, because they need other options or a
 * real process.
 */
#include "devcloud/devcloud.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "devcloud/test_client.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

// POSIX leaves this declaration to the program; the spawn test passes it on as the child's
// environment.
extern char** environ;

namespace velotrand::devcloud {
namespace {

using base::json::Value;
using test::Call;
using test::StreamClient;

// The login test also uses it for an organisation made through /dev/orgs, whose request carries no
// password.
constexpr char kPassword[] = "clave-de-prueba";

// Lets a test compare a whole message with one literal, the order of its members included.
std::string text(const Value& v) { return base::json::Encode(v); }

// Helpers are public: the case tables call them from lambdas.
class DevCloudTest : public ::testing::Test {
 public:
  void SetUp() override {
    DevCloudOptions options;
    options.clock = &clock;
    options.demoPassword = kPassword;
    // The stream tests read messages one after another, and a heartbeat in between would upset
    // them; a test of its own sets a short period.
    options.heartbeat = std::chrono::milliseconds(0);
    auto started = DevCloud::Start(options);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // server.
    ASSERT_TRUE(started) << started.error().Message();
    cloud = std::move(*started);
    port = cloud->Port();
  }

  // Encodes a JSON value, so a body that is not valid JSON has to be sent with Call directly.
  test::Answer post(std::string_view path, const Value& body, std::string_view token = "") {
    return Call(port, "POST", path, text(body), token);
  }
  test::Answer get(std::string_view path, std::string_view token = "") { return Call(port, "GET", path, "", token); }

  // A connection code of a fresh organisation: {"code", "org_id", "org_name", ...}.
  Value newCode(Value request = Value::object()) {
    // Set over whatever the caller passed, so PCs made by two calls never share an organisation.
    request["new_org"] = true;
    auto answer = post("/dev/connection-codes", request);
    // EXPECT and not ASSERT here and in the helpers below: ASSERT returns without a value, which a
    // function with a result does not allow.
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.Json();
  }
  // The default name is the one the pairing test later expects in the device record.
  test::Answer pair(const std::string& code, const std::string& name = "Caja 1") {
    return post("/v1/devices/pair", {{"platform", "windows"}, {"code", code}, {"name", name}});
  }
  // A PC paired in a fresh organisation: the Paired answer.
  Value newPc() {
    auto answer = pair(newCode()["code"]);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.Json();
  }
  // Links a new phone to the PC through a link code the PC asked for; returns the phone id.
  std::string linkPhone(const std::string& token, const std::string& name = "Depósito") {
    // The PC's token authorises the code, and that ties the phone to this PC; the phone itself
    // sends only the code.
    const auto code = post("/v1/devices/me/link-codes", Value::object(), token).Json()["code"].get<std::string>();
    auto linked = post("/dev/phones/link", {{"code", code}, {"name", name}});
    EXPECT_EQ(linked.status, 200) << linked.body;
    return linked.Json().value("phone_id", "");
  }

  // Declared before `cloud` and so destroyed after it: the server was given a pointer to this
  // clock.
  testing::FakeClock clock;
  std::unique_ptr<DevCloud> cloud;
  std::uint16_t port = 0;
};

// Follows one code through its life: its form, a pairing with the code as a person would type it,
// a refused second use, and the record that the new token opens.
TEST_F(DevCloudTest, ConnectionCodePairsOnceAndAnswersThePairedRecord) {
  const Value code = newCode({{"org_name", "Ferretería Sur"}});
  const std::string stored = code["code"];
  ASSERT_EQ(stored.size(), 8u);
  // The 32 characters allowed are 24 letters and 8 digits; I, O, 0 and 1 are left out because they
  // are easily confused.
  EXPECT_EQ(stored.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos);
  // For example, "ABCD2345" is displayed as "ABCD-2345".
  EXPECT_EQ(code["display"], stored.substr(0, 4) + "-" + stored.substr(4));

  // People type codes with a hyphen and in lower case.
  std::string typed = code["display"];
  for (auto& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto first = pair(typed);
  ASSERT_EQ(first.status, 200) << first.body;
  const Value paired = first.Json();
  EXPECT_EQ(paired["org_id"], code["org_id"]);
  EXPECT_EQ(paired["org_name"], "Ferretería Sur");
  EXPECT_FALSE(paired["device_id"].get<std::string>().empty());
  EXPECT_GE(paired["token"].get<std::string>().size(), 32u);

  // The stored form is sent this time, which shows that both spellings count as the same code.
  auto again = pair(stored);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.ErrorCode(), "code_used");

  auto me = get("/v1/devices/me", paired["token"].get<std::string>());
  ASSERT_EQ(me.status, 200);
  // The whole object is compared, so an extra member in the answer fails the test too.
  const Value want = {{"device_id", paired["device_id"]}, {"name", "Caja 1"}, {"org_name", "Ferretería Sur"}};
  EXPECT_EQ(me.Json(), want);
}

// Three kinds of refusal are kept apart: 410 for a code that has expired, 404 for one that is well
// formed but unknown, 400 for one that cannot be a code. "ABCD-O234" has eight characters without
// its hyphen, so only the letter O makes it invalid.
TEST_F(DevCloudTest, RejectedConnectionCodesAnswerWithTheErrorBody) {
  struct Case {
    const char* what;
    // A function and not a string, because some codes must be issued by the running server and
    // then aged.
    std::function<std::string(DevCloudTest&)> code;
    int status;
    const char* errorCode;
  } cases[] = {
      {"made with no validity",
       [](DevCloudTest& t) {
         return t.newCode({{"valid_seconds", 0}})["code"];
       },
       410, "code_expired"},
      {"15 minutes old",
       [](DevCloudTest& t) {
         std::string c = t.newCode()["code"];
         // Exactly 15 minutes is already too late. The clock stays advanced for the later rows,
         // which does not matter because they use codes that were never issued.
         t.clock.Advance(std::chrono::minutes(15));
         return c;
       },
       410, "code_expired"},
      {"well formed but never issued", [](DevCloudTest&) { return std::string("ZZZZ2222"); }, 404, "code_not_found"},
      {"with a letter outside the alphabet", [](DevCloudTest&) { return std::string("ABCD-O234"); }, 400,
       "invalid_code"},
      {"empty", [](DevCloudTest&) { return std::string(); }, 400, "invalid_code"},
  };
  for (const auto& c : cases) {
    auto answer = pair(c.code(*this));
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    EXPECT_EQ(answer.ErrorCode(), c.errorCode) << c.what;
  }
}

// The second row has spaces around the address and other capitals, and must still find the
// account. A wrong password and an unknown address get the same answer, so it does not tell which
// addresses exist.
TEST_F(DevCloudTest, LoginWithTheOrganisationAccount) {
  const Value org = post("/dev/orgs", {{"name", "Kiosco Norte"}, {"email", "kiosco@velotrand.test"}}).Json();
  struct Case {
    const char* email;
    const char* password;
    int status;
    // Checked only in the rows that succeed.
    const char* orgName;
  } cases[] = {
      {"demo@velotrand.test", kPassword, 200, "Empresa Demo"},
      {"  Kiosco@Velotrand.test ", kPassword, 200, "Kiosco Norte"},
      {"demo@velotrand.test", "otra", 401, ""},
      {"nadie@velotrand.test", kPassword, 401, ""},
  };
  for (const auto& c : cases) {
    auto answer = post("/v1/devices/login",
                       {{"platform", "windows"}, {"email", c.email}, {"password", c.password}, {"name", "Caja"}});
    EXPECT_EQ(answer.status, c.status) << c.email << ": " << answer.body;
    if (c.status == 200) {
      EXPECT_EQ(answer.Json()["org_name"], c.orgName);
    } else {
      EXPECT_EQ(answer.ErrorCode(), "invalid_credentials");
    }
  }
  EXPECT_EQ(org["email"], "kiosco@velotrand.test");
}

// Takes one stream through its messages in order: ready, the follow list after a phone is linked,
// a scan, and the changes of the follow settings. Each NextJson takes the next message, so an
// unexpected one in between makes the following check fail.
TEST_F(DevCloudTest, StreamGetsReadyFollowChangesAndScansOfFollowedPhones) {
  const Value pc = newPc();
  const std::string token = pc["token"];
  StreamClient stream(port, token);
  ASSERT_EQ(stream.HandshakeStatus(), 101);
  EXPECT_EQ(text(stream.NextJson()), R"({"type":"ready","follow":[],"follow_all":false})");

  // Linking alone makes the PC follow the phone; no configuration request is needed.
  const std::string phone = linkPhone(token);
  EXPECT_EQ(stream.NextJson(), Value({{"type", "follow"}, {"follow", {phone}}, {"follow_all", false}}));

  auto sent = post("/dev/scans", {{"phone_id", phone},
                                  {"value", "7791234567890"},
                                  {"session_name", "Inventario"},
                                  {"symbology", "EAN_13"},
                                  {"quantity", 3}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  // Only this stream is open in the phone's organisation, so one delivery is expected.
  EXPECT_EQ(sent.Json()["delivered"], 1);
  const Value scan = stream.NextJson();
  EXPECT_EQ(scan["type"], "scan");
  // The sender's answer and the stream must name the scan by the same id.
  EXPECT_EQ(scan["id"], sent.Json()["id"]);
  EXPECT_EQ(scan["device_id"], phone);
  EXPECT_EQ(scan["session_name"], "Inventario");
  EXPECT_EQ(scan["value"], "7791234567890");
  EXPECT_EQ(scan["symbology"], "EAN_13");
  EXPECT_EQ(scan["quantity"], 3);
  EXPECT_FALSE(scan["session_id"].get<std::string>().empty());

  auto peers = get("/v1/devices/me/peers", token).Json();
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0]["id"], phone);
  EXPECT_EQ(peers[0]["name"], "Depósito");
  // Only the type is checked, not the time itself.
  EXPECT_TRUE(peers[0]["last_seen_at"].is_string());

  // Unfollowing through the REST config is pushed too, and the phone's scans stop.
  ASSERT_EQ(Call(port, "PUT", "/v1/devices/me/config", R"({"follow":[],"follow_all":false})", token).status, 200);
  EXPECT_EQ(text(stream.NextJson()), R"({"type":"follow","follow":[],"follow_all":false})");
  // Besides the count, the next read proves that nothing was sent: a delivered "x" would come out
  // there in place of the follow message.
  EXPECT_EQ(post("/dev/scans", {{"phone_id", phone}, {"value", "x"}}).Json()["delivered"], 0);
  EXPECT_EQ(text(get("/v1/devices/me/config", token).Json()), R"({"follow":[],"follow_all":false})");

  // A null list is accepted and pushed as an empty one. With follow_all set, the phone's scans
  // arrive although the list does not name it.
  ASSERT_EQ(Call(port, "PUT", "/v1/devices/me/config", R"({"follow":null,"follow_all":true})", token).status, 200);
  EXPECT_EQ(text(stream.NextJson()), R"({"type":"follow","follow":[],"follow_all":true})");
  EXPECT_EQ(post("/dev/scans", {{"phone_id", phone}, {"value", "y"}}).Json()["delivered"], 1);
  EXPECT_EQ(stream.NextJson()["value"], "y");
}

// Each code is tested on its own: the first is used twice, the second is left to expire.
TEST_F(DevCloudTest, LinkCodesServeOnceAndExpire) {
  const std::string token = newPc()["token"];
  const Value first = post("/v1/devices/me/link-codes", Value::object(), token).Json();
  EXPECT_EQ(first["expires_in_seconds"], 600);
  // No name is sent here, and the link must still succeed.
  EXPECT_EQ(post("/dev/phones/link", {{"code", first["code"]}}).status, 200);
  EXPECT_EQ(post("/dev/phones/link", {{"code", first["code"]}}).ErrorCode(), "code_used");

  const Value second = post("/v1/devices/me/link-codes", Value::object(), token).Json();
  // 10 minutes are the 600 seconds announced above, so the code must be refused at the exact end
  // of its validity.
  clock.Advance(std::chrono::minutes(10));
  EXPECT_EQ(post("/dev/phones/link", {{"code", second["code"]}}).ErrorCode(), "code_expired");
}

// The token from before the renames must show the new names, without pairing again.
TEST_F(DevCloudTest, RenamesShowInTheDeviceRecord) {
  const Value pc = newPc();
  ASSERT_EQ(post("/dev/pcs/rename", {{"pc_id", pc["device_id"]}, {"name", "Mostrador"}}).status, 200);
  ASSERT_EQ(post("/dev/orgs/rename", {{"org_id", pc["org_id"]}, {"name", "Otra Empresa"}}).status, 200);
  const Value me = get("/v1/devices/me", pc["token"].get<std::string>()).Json();
  EXPECT_EQ(me["name"], "Mostrador");
  EXPECT_EQ(me["org_name"], "Otra Empresa");
}

// Both ways of revoking must have the same effects: the open stream closes with 4401, REST calls
// get 401, and a new stream is refused with 403. That status sets a revoked token apart from an
// unknown one, which gets 401 at the handshake.
TEST_F(DevCloudTest, RevocationClosesTheStreamWith4401AndRefusesTheToken) {
  struct Case {
    const char* how;
    std::function<int(DevCloudTest&, const Value& pc)> revoke;  // the status of the revoking request
  } cases[] = {
      {"from the panel",
       [](DevCloudTest& t, const Value& pc) {
         return t.post("/dev/pcs/revoke", {{"pc_id", pc["device_id"]}}).status;
       }},
      {"by the PC itself",
       [](DevCloudTest& t, const Value& pc) {
         return t.post("/v1/devices/me/revoke", Value(), pc["token"].get<std::string>()).status;
       }},
  };
  for (const auto& c : cases) {
    // Each row needs its own PC, since the row before has revoked the one it used.
    const Value pc = newPc();
    const std::string token = pc["token"];
    StreamClient stream(port, token);
    // Taking "ready" off the stream first means that the next thing to read can only be the effect
    // of the revocation.
    ASSERT_EQ(stream.NextJson()["type"], "ready") << c.how;

    // Any success status will do; the rows do not fix an exact one.
    EXPECT_LT(c.revoke(*this, pc), 300) << c.how;
    EXPECT_FALSE(stream.Next()) << c.how;
    EXPECT_EQ(stream.CloseCode(), 4401) << c.how;
    auto me = get("/v1/devices/me", token);
    EXPECT_EQ(me.status, 401) << c.how;
    EXPECT_EQ(me.ErrorCode(), "device_revoked") << c.how;
    EXPECT_EQ(StreamClient(port, token).HandshakeStatus(), 403) << c.how;
  }
}

// The stream and the REST routes must both refuse: a token that was never issued, an empty one,
// and a request with none.
TEST_F(DevCloudTest, UnknownTokensAreRefused) {
  EXPECT_EQ(StreamClient(port, "no-such-token").HandshakeStatus(), 401);
  EXPECT_EQ(StreamClient(port, "").HandshakeStatus(), 401);
  EXPECT_EQ(get("/v1/devices/me/peers", "no-such-token").ErrorCode(), "unauthorized");
  EXPECT_EQ(get("/v1/devices/me/config").status, 401);
}

// Each row arms a fault on one route, uses it up and checks that the usual answer returns. The
// table also fixes the defaults: an HTML body without a status gives 200, an empty one gives 204,
// and a delay alone leaves the normal answer in place.
TEST_F(DevCloudTest, RestFaultsApplyForTheirCountThenStop) {
  const std::string token = newPc()["token"];
  struct Case {
    Value fault;
    int status;
    std::string contentType;
    std::string body;  // empty: not checked
  } cases[] = {
      {{{"status", 503}, {"code", "mantenimiento"}, {"message", "En mantenimiento."}},
       503,
       "application/json; charset=utf-8",
       R"({"error":{"code":"mantenimiento","message":"En mantenimiento."}})"},
      {{{"status", 404}, {"body", "empty"}}, 404, "", ""},
      {{{"body", "html"}}, 200, "text/html; charset=utf-8", ""},
      {{{"body", "empty"}}, 204, "", ""},
      {{{"status", 200}, {"body", "raw"}, {"raw", "hola"}}, 200, "text/plain; charset=utf-8", "hola"},
      {{{"delay_ms", 20}, {"count", 2}}, 200, "application/json; charset=utf-8", ""},
  };
  // Taken before any fault is armed, as the reference for the check after each row.
  const std::string normal = get("/v1/devices/me", token).body;
  for (auto& c : cases) {
    c.fault["path"] = "/v1/devices/me";
    ASSERT_EQ(post("/dev/faults/rest", c.fault).status, 200) << text(c.fault);
    // A fault without a count serves once; the last row asks for 2 and so is expected in two
    // answers.
    const int uses = c.fault.value("count", 1);
    for (int i = 0; i < uses; ++i) {
      auto answer = get("/v1/devices/me", token);
      EXPECT_EQ(answer.status, c.status) << text(c.fault);
      EXPECT_EQ(answer.contentType, c.contentType) << text(c.fault);
      // The two checks differ: an empty `body` column skips the comparison, but an empty content
      // type demands that the answer has no body at all.
      if (!c.body.empty()) EXPECT_EQ(answer.body, c.body) << text(c.fault);
      if (c.contentType.empty()) EXPECT_EQ(answer.body, "") << text(c.fault);
    }
    // One request beyond the count must be normal again; a fault that lingered would also spoil
    // the next row.
    EXPECT_EQ(get("/v1/devices/me", token).body, normal) << "after " << text(c.fault);
  }
}

// The fault carries a pc_id and a count of 0, which sets no limit: it hits the chosen PC on each
// request until it is cleared, while the other PC uses the same route undisturbed.
TEST_F(DevCloudTest, RestFaultsCanBeLimitedToOnePcAndCleared) {
  const std::string a = newPc()["token"];
  const Value b = newPc();
  ASSERT_EQ(post("/dev/faults/rest",
                 {{"path", "/v1/devices/me/peers"}, {"pc_id", b["device_id"]}, {"status", 500}, {"count", 0}})
                .status,
            200);
  EXPECT_EQ(get("/v1/devices/me/peers", a).status, 200);
  EXPECT_EQ(get("/v1/devices/me/peers", b["token"].get<std::string>()).status, 500);
  // Repeated on purpose: with a count of 1 this second request would already succeed.
  EXPECT_EQ(get("/v1/devices/me/peers", b["token"].get<std::string>()).status, 500);
  // The answer reports how many faults were removed.
  EXPECT_EQ(post("/dev/faults/clear", {{"pc_id", b["device_id"]}}).Json()["cleared"], 1);
  EXPECT_EQ(get("/v1/devices/me/peers", b["token"].get<std::string>()).status, 200);
}

// Faults sent without "at" act at once on streams that are already open, so the stream is
// connected before the fault is posted.
TEST_F(DevCloudTest, StreamFaultsActOnOpenStreams) {
  struct Case {
    Value fault;
    // Returns void because ASSERT needs that; a failed ASSERT leaves only the check, and the loop
    // goes on.
    std::function<void(StreamClient&)> check;
  } cases[] = {
      {{{"action", "close"}, {"code", 4000}, {"reason", "prueba"}},
       [](StreamClient& s) {
         EXPECT_FALSE(s.Next());
         EXPECT_EQ(s.CloseCode(), 4000);
       }},
      {{{"action", "oversized"}},
       [](StreamClient& s) {
         auto message = s.Next();
         ASSERT_TRUE(message);
         // 65536 bytes are 64 KiB; the message must be longer than that.
         EXPECT_GT(message->size(), 65536u);
       }},
      {{{"action", "broken"}},
       [](StreamClient& s) {
         auto message = s.Next();
         ASSERT_TRUE(message);
         // The message arrives, but its text must not parse as JSON.
         EXPECT_FALSE(base::json::DecodeDocument(*message));
       }},
  };
  for (auto& c : cases) {
    const Value pc = newPc();
    StreamClient stream(port, pc["token"].get<std::string>());
    ASSERT_EQ(stream.NextJson()["type"], "ready");
    // Filled in here because the PC exists only once its row runs.
    c.fault["pc_id"] = pc["device_id"];
    auto answer = post("/dev/faults/stream", c.fault);
    // Counts the streams that were hit; this PC has one open.
    EXPECT_EQ(answer.Json()["applied"], 1) << answer.body;
    c.check(stream);
  }
}

// With "at" set to "connect" the fault waits for the PC's next stream and is used up by it.
TEST_F(DevCloudTest, StreamFaultsArmedForTheNextConnection) {
  const Value pc = newPc();
  const std::string token = pc["token"];
  const auto arm = [&](Value fault) {
    fault["pc_id"] = pc["device_id"];
    fault["at"] = "connect";
    // A failure here leaves only the lambda, not the test.
    ASSERT_EQ(post("/dev/faults/stream", fault).status, 200);
  };

  arm({{"action", "refuse"}, {"status", 503}});
  EXPECT_EQ(StreamClient(port, token).HandshakeStatus(), 503);
  // The second attempt succeeds, which shows that the refusal served just once.
  EXPECT_EQ(StreamClient(port, token).HandshakeStatus(), 101);

  // Unlike a refusal, this lets the handshake and the ready message through and closes afterwards.
  arm({{"action", "close"}, {"code", 1001}});
  StreamClient closed(port, token);
  EXPECT_EQ(closed.NextJson()["type"], "ready");
  EXPECT_FALSE(closed.Next());
  EXPECT_EQ(closed.CloseCode(), 1001);

  // A silent stream sends not even "ready": the first thing it carries is the revocation.
  arm({{"action", "silence"}});
  StreamClient silent(port, token);
  // The handshake must still succeed, so that a silent stream is not mistaken for a refused one.
  ASSERT_EQ(silent.HandshakeStatus(), 101);
  ASSERT_EQ(post("/dev/pcs/revoke", {{"pc_id", pc["device_id"]}}).status, 200);
  EXPECT_FALSE(silent.Next());
  EXPECT_EQ(silent.CloseCode(), 4401);
}

// Covers malformed JSON, wrong shapes, unknown routes and unknown ids, each with its status and
// code. Shape is checked before lookup: a scan for the unknown phone "ph_no" gets 404 when
// complete but 400 without its value, and an unknown action gets 400 even though the PC does not
// exist either. In the nested link code the field holds JSON text; 404 instead of 400 shows that
// the inner code was read.
TEST_F(DevCloudTest, BadInputGetsTheErrorBody) {
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* errorCode;
  } cases[] = {
      {"POST", "/v1/devices/pair", "no es json", 400, "invalid_json"},
      {"POST", "/v1/devices/pair", "", 400, "invalid_json"},
      {"POST", "/v1/devices/pair", R"({"code":5,"name":"x"})", 400, "invalid_request"},
      {"POST", "/v1/devices/pair", R"(["ABCD2345"])", 400, "invalid_request"},
      {"POST", "/v1/devices/login", R"({"email":"demo@velotrand.test"})", 400, "invalid_request"},
      {"GET", "/v1/devices/nada", "", 404, "not_found"},
      {"DELETE", "/v1/devices/me", "", 405, "method_not_allowed"},
      {"GET", "/v1/agent/stream", "", 426, "upgrade_required"},
      {"POST", "/dev/scans", R"({"phone_id":"ph_no","value":"1"})", 404, "phone_not_found"},
      {"POST", "/dev/scans", R"({"phone_id":"ph_no"})", 400, "invalid_request"},
      {"POST", "/dev/phones/link", R"({"code":"{\"code\":\"ZZZZ2222\"}"})", 404, "code_not_found"},
      {"POST", "/dev/pcs/revoke", "{}", 404, "pc_not_found"},
      {"POST", "/dev/connection-codes", R"({"valid_seconds":-1})", 400, "invalid_request"},
      {"POST", "/dev/faults/rest", R"({"path":"/v1/devices/me"})", 400, "invalid_request"},
      {"POST", "/dev/faults/stream", R"({"pc_id":"pc_no","action":"explode"})", 400, "invalid_request"},
      {"POST", "/dev/faults/stream", R"({"pc_id":"pc_no","action":"close"})", 404, "pc_not_found"},
  };
  for (const auto& c : cases) {
    // Call is used directly so that the body goes out exactly as written in the row.
    auto answer = Call(port, c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body << ": " << answer.body;
    EXPECT_EQ(answer.ErrorCode(), c.errorCode) << c.method << " " << c.path << " " << c.body;
  }
  // 2 << 20 is 2097152 spaces, 2 MiB. Blank text is not JSON either, so the 413 shows that the
  // size is judged first.
  auto big = Call(port, "POST", "/v1/devices/pair", std::string(2 << 20, ' '));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.ErrorCode(), "body_too_large");
}

// The state must agree with what pairing and linking returned, including the follow entry that
// linking creates.
TEST_F(DevCloudTest, StateListsPcsPhonesAndFollowLists) {
  const Value pc = newPc();
  const std::string phone = linkPhone(pc["token"]);
  const Value state = get("/dev/state?org_id=" + pc["org_id"].get<std::string>()).Json();
  // The server also holds the demo organisation, so a size of 1 shows that the org_id filter
  // works.
  ASSERT_EQ(state["orgs"].size(), 1u);
  ASSERT_EQ(state["pcs"].size(), 1u);
  EXPECT_EQ(state["pcs"][0]["id"], pc["device_id"]);
  EXPECT_EQ(state["pcs"][0]["follow"], Value({phone}));
  EXPECT_EQ(state["pcs"][0]["revoked"], false);
  ASSERT_EQ(state["phones"].size(), 1u);
  EXPECT_EQ(state["phones"][0]["id"], phone);
}

// Looks only for the two routes the page needs, to link a phone and to send scans, so its wording
// and layout can change freely.
TEST_F(DevCloudTest, PhonePageIsServed) {
  auto page = get("/dev/phone");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("/dev/phones/link"), std::string::npos);
  EXPECT_NE(page.body.find("/dev/scans"), std::string::npos);
}

// Starts its own server because the fixture sets the heartbeat to zero. No fake clock is given, so
// the 20 ms pass in real time.
TEST(DevCloudHeartbeat, IdleStreamsGetHeartbeatMessages) {
  DevCloudOptions options;
  options.heartbeat = std::chrono::milliseconds(20);
  auto cloud = DevCloud::Start(options);
  ASSERT_TRUE(cloud);
  const std::uint16_t port = (*cloud)->Port();
  auto code = Call(port, "POST", "/dev/connection-codes", "{}").Json()["code"].get<std::string>();
  auto paired = Call(port, "POST", "/v1/devices/pair", R"({"code":")" + code + R"(","name":"Caja"})").Json();
  StreamClient stream(port, paired["token"].get<std::string>());
  EXPECT_EQ(stream.NextJson()["type"], "ready");
  // Nothing else happens on this stream, so the message after "ready" has to be the heartbeat.
  EXPECT_EQ(text(stream.NextJson()), R"({"type":"heartbeat"})");
}

// Serves "descargas" and tries to leave it with plain and percent-encoded "..". A missing file and
// the bare folder must give 404 as well.
TEST(DevCloudDownloads, ServesTheFilesOfItsFolderAndNothingOutsideIt) {
  testing::TempDir dir;
  ASSERT_TRUE(base::CreateDirectories(dir / "descargas" / "linux"));
  ASSERT_TRUE(base::WriteFileAtomic(dir / "descargas" / "linux" / "estable.json", "{\"version\":\"0.4.0\"}"));
  // Placed beside the served folder, so "../secreto.txt" names a file that exists and a 404 cannot
  // be put down to its absence.
  ASSERT_TRUE(base::WriteFileAtomic(dir / "secreto.txt", "no"));
  DevCloudOptions options;
  options.downloads = base::PathToUtf8(dir / "descargas");
  auto cloud = DevCloud::Start(options);
  ASSERT_TRUE(cloud);
  const std::uint16_t port = (*cloud)->Port();
  const auto feed = Call(port, "GET", "/agente/linux/estable.json", "");
  EXPECT_EQ(feed.status, 200);
  EXPECT_EQ(feed.body, "{\"version\":\"0.4.0\"}");
  for (const char* path : {"/agente/../secreto.txt", "/agente/linux/../../secreto.txt", "/agente/linux/otra.json",
                           "/agente/%2e%2e/secreto.txt", "/agente/"}) {
    EXPECT_EQ(Call(port, "GET", path, "").status, 404) << path;
  }
}

#ifdef VELOTRAND_DEVCLOUD_PROGRAM
// Runs the built program as a child process to check what the in-process tests cannot: its
// arguments, port file, output and reaction to a signal.
TEST(DevCloudProgram, PrintsItsAddressWritesThePortAndStopsOnSigterm) {
  velotrand::testing::TempDir dir;
  const std::string portFile = (dir / "port").string();
  const std::string outFile = (dir / "out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's standard output (descriptor 1) to a file that is read once it has ended.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = VELOTRAND_DEVCLOUD_PROGRAM;
  // Port 0 lets the system pick a free port, so parallel runs do not collide; the port file tells
  // which one it was.
  std::vector<std::string> args = {program, "--listen", "127.0.0.1:0", "--port-file", portFile, "--quiet"};
  std::vector<char*> argv;
  // These pointers refer to the strings in `args`, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  // The argument list has to end with a null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Wait for the port file (it is written whole, by a rename).
  ASSERT_TRUE(velotrand::testing::Eventually([&] { return std::filesystem::exists(portFile); }));
  std::string port = velotrand::testing::ReadText(portFile);
  ASSERT_TRUE(port.ends_with("\n")) << port;
  // Without its newline the text serves both as the number to call and in the expected output
  // below.
  port.pop_back();
  // An answer proves that the server is up before it is told to stop.
  EXPECT_EQ(Call(static_cast<std::uint16_t>(std::stoi(port)), "GET", "/dev/state").status, 200);

  kill(pid, SIGTERM);
  int status = 0;
  // Waiting also ensures that the output file is complete before it is read.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A process ended by the signal itself does not count as exited, so the program has to handle
  // SIGTERM and finish with 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The whole output is compared: with --quiet this line must be the only one.
  EXPECT_EQ(velotrand::testing::ReadText(outFile), "devcloud escuchando en http://127.0.0.1:" + port + "\n");
}
#endif

}  // namespace
}  // namespace velotrand::devcloud
