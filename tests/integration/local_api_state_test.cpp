// GET /api/state: the keys the page reads, the waiting link and notices, the
// cloud's phone list, and the throttled identity refresh.

#include <thread>

#include "base/file_io.h"
#include "support/eventually.h"
#include "support/local_api.h"
#include "base/hostname.h"
#include "build_settings.h"

namespace velotrand::testing {
namespace {

using namespace std::chrono_literals;

// The words expected when the cloud answers 401 to a PC that still has its pairing saved.
constexpr char kRevoked[] = "En el panel le revocaron el acceso a esta PC: vuelva a conectarla.";

// Keeps the object's own order, so comparing the result checks how the report is laid out as well
// as which keys it has.
std::vector<std::string> keysOf(const base::json::Value& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

using StateReport = LocalApi;

cloud::Scan scanOf(std::string value) {
  cloud::Scan scan;
  scan.Value = std::move(value);
  return scan;
}

TEST_F(StateReport, NotPairedReportsTheLocalStateOnlyAndHandsAWaitingLinkOutOnce) {
  using Keys = std::vector<std::string>;
  // The list is complete and in order: a key added to the report must be added here too, at its
  // sorted place.
  const Keys unpaired = {"archive_dir", "autostart", "default_cloud", "hostname",       "live",
                         "paired",      "platform",  "settings",      "suggested_name", "version"};
  base::json::Value state = State();
  EXPECT_EQ(keysOf(state), unpaired);  // in ascending byte order
  EXPECT_EQ(state["paired"], false);
  EXPECT_EQ(state["autostart"], base::json::Value({{"enabled", false}, {"supported", true}}));
  EXPECT_EQ(state["suggested_name"], base::Hostname());
  EXPECT_EQ(state["default_cloud"], cloud.BaseURL());
  EXPECT_EQ(state["settings"]["suffix"], "enter");
  EXPECT_EQ(state["live"]["status"], "disconnected");
  EXPECT_EQ(state["platform"], build::kWindows ? "windows" : "linux");

  server.Prefill("velotrand://conectar?code=abcd-2345");
  state = State();
  Keys withPrefill = unpaired;
  // Position 7 falls between "platform" and "settings", where "prefill" belongs in byte order.
  withPrefill.insert(withPrefill.begin() + 7, "prefill");
  EXPECT_EQ(keysOf(state), withPrefill);
  // The link's code arrives tidied: "abcd-2345" is handed over in capitals and without its dash.
  EXPECT_EQ(state["prefill"], base::json::Value({{"code", "ABCD2345"}}));
  EXPECT_EQ(keysOf(State()), unpaired) << "the link is handed out once";
}

TEST_F(StateReport, PairedReportsTheSavedConnection) {
  PairThroughApi("Mostrador");
  const base::json::Value state = State();
  EXPECT_EQ(state["paired"], true);
  EXPECT_EQ(state["device_name"], "Mostrador");
  EXPECT_EQ(state["suggested_name"], "Mostrador");
  EXPECT_EQ(state["base_url"], cloud.BaseURL());
  // Only the presence of the key is checked, whatever the organization's name is.
  ASSERT_TRUE(state.contains("org_name"));
  EXPECT_FALSE(state.contains("peers"));
  EXPECT_FALSE(state.contains("notice"));
}

TEST_F(StateReport, TheLinkNoticeLastsTwentySecondsAndYieldsToTheStoresNotice) {
  PairThroughApi();
  server.Prefill("velotrand://conectar?code=ABCD-2345");
  EXPECT_FALSE(State().contains("prefill")) << "a paired PC keeps no link for the page";
  // The test moves the fixture's clock and does not wait. At 19 seconds the link's notice still
  // shows; the 2 more below make 21, past its limit of twenty.
  clock.Advance(19s);
  EXPECT_NE(State().value("notice", "").find("Esta PC ya está conectada a "), std::string::npos);
  store->SetNotice("Aviso guardado");
  EXPECT_EQ(State()["notice"], "Aviso guardado");
  // The store's notice is emptied so that only the link's own could still appear in the last
  // check.
  store->SetNotice("");
  clock.Advance(2s);
  EXPECT_FALSE(State().contains("notice"));
}

TEST_F(StateReport, AHistoryThatCannotBeSavedIsANoticeUntilItCanBe) {
  store->UpdateSettings([](config::Settings& s) { s.Paused = true; });
  base::WriteFileAtomic(dir / "ocupado", "");  // a file where the history's folder must go
  (void)agent->UseHistory(dir / "ocupado" / "history.jsonl");
  agent->Handle(scanOf("uno"));
  EXPECT_EQ(State()["notice"],
            "No se pudo guardar el historial en esta PC: revise que el disco tenga espacio libre. "
            "Los escaneos se siguen escribiendo.");

  // With the file gone the folder can be created, and the next scan gives the agent a reason to
  // try saving again.
  std::filesystem::remove(dir / "ocupado");
  agent->Handle(scanOf("dos"));
  EXPECT_FALSE(State().contains("notice"));
  // The value looked for is the first scan's, not the one just handled: a scan that could not be
  // saved is kept and written later.
  EXPECT_NE(base::ReadFile(dir / "ocupado" / "history.jsonl")->find("\"value\":\"uno\""), std::string::npos)
      << "saved with the next scan";
}

TEST_F(StateReport, LongValuesThatTheHistoryCannotAllHoldAreCounted) {
  store->UpdateSettings([](config::Settings& s) { s.Paused = true; });
  // Each value is its number followed by 61440 letters, so 80 of them come to nearly 5 MB, more
  // than the history holds.
  for (int i = 0; i < 80; ++i) agent->Handle(scanOf(std::to_string(i) + std::string(60 << 10, 'Q')));
  const base::json::Value state = State();
  // The total goes on counting scans whose events were dropped from the list, and this is how the
  // page can tell that some are missing.
  EXPECT_EQ(state["events_total"], 80);
  EXPECT_LT(state["live"]["events"].size(), 80u);
  // Events come newest first, so the last scan, number 79, is at the front and its value is not
  // cut.
  EXPECT_EQ(state["live"]["events"][0]["value"], "79" + std::string(60 << 10, 'Q'));
}

TEST_F(StateReport, AnUnreadableConnectionIsReportedAsNotPaired) {
  ASSERT_TRUE(store->SetPairing(cloud.BaseURL(), "pc_x", "Caja", "", "token"));
  // Another program (or another user) wrote a sealed token that cannot be opened here.
  std::string text = *base::ReadFile(dir / "agent.json");
  // The text searched for is 17 characters long, opening quote included, so this is the first
  // character of the sealed value. It depends on the file having exactly one space after the
  // colon. The replacement stops before the closing quote, so the file stays valid JSON and only
  // the token is unreadable.
  const std::size_t at = text.find("\"token_sealed\": \"") + 17;
  text.replace(at, text.find('"', at) - at, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  ASSERT_TRUE(base::WriteFileAtomic(dir / "agent.json", text));
  // The store is opened again so that the altered file is what gets read, and the server is given
  // the new store before it restarts.
  store = *config::Store::Open(dir / "agent.json");
  server.Store = store;
  RestartServer();
  server.Prefill("velotrand://conectar?code=ABCD-2345");

  const base::json::Value state = State();
  EXPECT_EQ(state["paired"], false);
  EXPECT_EQ(state["notice"], "No se pudo leer la conexión guardada de esta PC. Vuelva a entrar con su cuenta.");
  // The link set above is not handed out while a connection is saved, even one that cannot be
  // read.
  EXPECT_FALSE(state.contains("prefill"));
  EXPECT_FALSE(state.contains("device_name"));
}

TEST_F(StateReport, ThePhoneListComesOnlyWithPeersOne) {
  const std::string pc = PairThroughApi();
  base::json::Value state = State("?peers=1");
  EXPECT_EQ(state["peers"], base::json::Value::array());
  EXPECT_EQ(state["follow_all"], false);
  // Near misses on purpose: only the exact value 1 asks for the list. The others leave out the
  // error key as well, so they are treated as if nothing had been asked.
  for (const std::string query : {"?peers=true", "?peers=11", "?peers=", "?peer=1"}) {
    SCOPED_TRACE(query);
    state = State(query);
    EXPECT_FALSE(state.contains("peers"));
    EXPECT_FALSE(state.contains("follow_all"));
    EXPECT_FALSE(state.contains("peers_error"));
  }

  const auto code = Post("/api/link-code").json.value("code", "");
  const std::string phone = cloud.Dev("POST", "/dev/phones/link", {{"code", code}, {"name", "Lector 7"}})["phone_id"];
  // The second phone gets a link code of its own. It neither scans nor is unlinked, so it is the
  // contrast to the first in both respects.
  cloud.Dev("POST", "/dev/phones/link", {{"code", Post("/api/link-code").json.value("code", "")}, {"name", "Otro"}});
  // One scan gives the first phone a last_seen_at. The second never sends any, and its value stays
  // null.
  cloud.Dev("POST", "/dev/scans", {{"phone_id", phone}, {"value", "x"}});
  ASSERT_EQ(Post("/api/unlink", base::json::Encode({{"id", phone}})).status, 200);
  state = State("?peers=1");
  // Unlinking stops the following but does not take the phone off the cloud's list, so there are
  // still two.
  ASSERT_EQ(state["peers"].size(), 2u);
  const base::json::Value& first = state["peers"][0];
  EXPECT_EQ(keysOf(first), (std::vector<std::string>{"id", "name", "following", "last_seen_at"}));
  EXPECT_EQ(first["name"], "Lector 7");
  EXPECT_EQ(first["following"], false) << "unlinked from this PC";
  EXPECT_TRUE(first["last_seen_at"].is_string());
  EXPECT_EQ(state["peers"][1]["following"], true);
  EXPECT_TRUE(state["peers"][1]["last_seen_at"].is_null());

  cloud.Dev("POST", "/dev/faults/rest", {{"path", "/v1/devices/me/peers"}, {"pc_id", pc}, {"status", 401}});
  state = State("?peers=1");
  EXPECT_EQ(state["peers_error"], kRevoked);
  EXPECT_FALSE(state.contains("peers"));
  // A 401 while fetching the list is reported, but it does not make the PC forget its connection.
  EXPECT_EQ(state["paired"], true);
  // The list needs the configuration as well, to say which phones are followed, so a failure there
  // is also reported as peers_error.
  cloud.Dev("POST", "/dev/faults/rest",
            {{"path", "/v1/devices/me/config"}, {"pc_id", pc}, {"status", 500}, {"message", "Se cayó"}});
  EXPECT_EQ(State("?peers=1")["peers_error"], "Se cayó");
}

TEST_F(StateReport, ManyStateRequestsRefreshTheIdentityOncePerThirtySeconds) {
  const std::string pc = PairThroughApi("Caja vieja");
  cloud.Dev("POST", "/dev/pcs/rename", {{"pc_id", pc}, {"name", "Caja nueva"}});
  std::vector<std::thread> pollers;
  // Five threads with ten reports each make 50 requests while the fixture's clock stands still, so
  // all of them fall within one period of thirty seconds.
  for (int i = 0; i < 5; ++i) {
    pollers.emplace_back([this] {
      for (int j = 0; j < 10; ++j) State();
    });
  }
  for (auto& poller : pollers) poller.join();

  // The refreshed name may reach the store after the reports have been answered, so the test waits
  // for it.
  EXPECT_TRUE(Eventually([&] { return store->LastDeviceName() == "Caja nueva"; })) << "the cloud's new name is saved";
  EXPECT_EQ(State()["device_name"], "Caja nueva");
  // One request to the cloud served every report so far, those that came at the same moment
  // included.
  EXPECT_EQ(CloudRequests(pc)["GET /v1/devices/me"], 1);

  // One second past the thirty, so the next report may ask the cloud again.
  clock.Advance(31s);
  State();
  ASSERT_TRUE(Eventually([&] { return CloudRequests(pc)["GET /v1/devices/me"] >= 2; }));
  // The wait above ends at two or more; this makes sure that the single report did not cause a
  // third.
  EXPECT_EQ(CloudRequests(pc)["GET /v1/devices/me"], 2);
}

}  // namespace
}  // namespace velotrand::testing
