#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "agent/agent.h"
#include "base/file_io.h"
#include "base/log.h"
#include "support/eventually.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"
#include "support/stand_in_cloud.h"
#include "support/temp_dir.h"
#include "ui/state_json.h"

namespace velotrand::agent {
namespace {

using namespace std::chrono_literals;
using testing::StandInCloud;

// The scan test expects this title as the event's Window.
const window::Foreground kSheet{0x100, 4242, 0, "Inventario.xlsx"};

// A paired PC against the stand-in cloud, typing through a fake desktop.
class AgentLive : public ::testing::Test {
 protected:
  // Leaves the agent unpaired and not started, so a test can link phones or plant faults before
  // the first connection attempt.
  void SetUp() override {
    store = *config::Store::Open(dir / "agent.json");
    desktop.Focus(kSheet);
    cloud::StreamTiming timing;
    // Short backoffs let the tests with refused streams see several attempts within one polling
    // wait.
    timing.firstBackoff = 20ms;
    timing.maxBackoff = 40ms;
    agent = Agent::New(store, desktop.Typer(), desktop.Probe(), base::RealClock(), timing);
    ASSERT_TRUE(agent->UseHistory(dir / "history.jsonl"));
  }
  void TearDown() override {
    // Stopping comes first, so that an agent still retrying does not connect once its fault is
    // cleared.
    agent->Stop();
    cloud().Dev("POST", "/dev/faults/clear");
  }
  static StandInCloud& cloud() { return StandInCloud::Shared(); }
  // Has to run before Start, because an unpaired agent stays disconnected. The URL is stored with
  // a trailing slash, so the agent has to cope with that form.
  void pair() {
    device = cloud().PairNewDevice("Depósito");
    ASSERT_TRUE(
        store->SetPairing(cloud().BaseURL() + "/", device.paired.DeviceID, "Depósito", "", device.paired.Token));
  }
  // Waits until the snapshot satisfies `done`.
  bool snapshotReaches(const std::function<bool(const Snapshot&)>& done) {
    // Each poll takes one new snapshot, so a condition over several fields is judged on a single
    // state.
    return testing::Eventually([&] { return done(agent->Snapshot()); });
  }
  bool statusIs(const std::string& status) {
    return snapshotReaches([&](const Snapshot& s) { return s.Status == status; });
  }

  // Members are destroyed in reverse order: the agent and store go before the desktop and folder
  // they use.
  testing::TempDir dir;
  testing::FakeDesktop desktop;
  std::shared_ptr<config::Store> store;
  std::shared_ptr<Agent> agent;
  StandInCloud::Device device;
};

TEST_F(AgentLive, AFollowedPhonesScanIsTypedAndKept) {
  pair();
  const std::string phone = cloud().LinkPhone(device, "Zebra de caja");
  agent->Start();
  // Waits for the name as well as the connection, because the event's From is expected to carry
  // it.
  ASSERT_TRUE(snapshotReaches([](const Snapshot& s) {
    return s.Status == "connected" && s.Linked.size() == 1 && s.Linked[0].Name == "Zebra de caja";
  }));
  cloud().Scan(phone, "7791234567890");
  ASSERT_TRUE(snapshotReaches([](const Snapshot& s) { return !s.Events.empty(); }));
  const Event event = agent->Snapshot().Events.front();
  EXPECT_EQ(event.Outcome, kTyped) << event.Detail;
  EXPECT_EQ(event.From, "Zebra de caja");
  EXPECT_EQ(event.Window, "Inventario.xlsx");
  EXPECT_EQ(desktop.Typed(), "7791234567890⏎");
  const std::string history = testing::ReadText(dir / "history.jsonl");
  // Comparing the whole file proves that one scan leaves exactly one line, ended by a newline.
  EXPECT_EQ(history, EncodeEventLine(event) + "\n");
}

TEST_F(AgentLive, FollowChangesReachTheSnapshotAndDroppedPhonesAreLogged) {
  pair();
  const std::string first = cloud().LinkPhone(device, "Zebra");
  agent->Start();
  ASSERT_TRUE(snapshotReaches([](const Snapshot& s) { return s.Linked.size() == 1; }));
  cloud().LinkPhone(device, "Honeywell");
  ASSERT_TRUE(snapshotReaches([](const Snapshot& s) {
    return s.Linked.size() == 2 && s.Linked[1].Name == "Honeywell";
  })) << "a new phone's name is fetched at once";

  testing::LogCapture log;
  cloud().Dev("POST", "/dev/phones/remove", {{"phone_id", first}});
  ASSERT_TRUE(snapshotReaches([](const Snapshot& s) { return s.Linked.size() == 1; }));
  // The log is read once, without polling, so this relies on the line being written by the time
  // the snapshot drops the phone.
  EXPECT_NE(log.Text().find("Teléfono desvinculado de esta PC: Zebra (ya no se escribe lo que escanee)"),
            std::string::npos);
}

TEST_F(AgentLive, RevocationStopsForGoodWithTheUsersSentence) {
  pair();
  agent->Start();
  ASSERT_TRUE(statusIs("connected"));
  cloud().Dev("POST", "/dev/pcs/revoke", {{"pc_id", device.paired.DeviceID}});
  ASSERT_TRUE(statusIs("revoked"));
  EXPECT_EQ(agent->Snapshot().Error, "En el panel le revocaron el acceso a esta PC: vuelva a conectarla.");
}

TEST_F(AgentLive, AStreamRefusedWith401AsksToReconnectThePCInsteadOfBlamingTheInternet) {
  pair();
  cloud().Dev("POST", "/dev/faults/stream",
              {{"pc_id", device.paired.DeviceID}, {"action", "refuse"}, {"status", 401}, {"count", 0}});
  agent->Start();
  ASSERT_TRUE(snapshotReaches([](const Snapshot& s) { return !s.Error.empty(); }));
  EXPECT_EQ(agent->Snapshot().Error, "En el panel le revocaron el acceso a esta PC: vuelva a conectarla.");
  // The sentence matches that of a real revocation, but the status must not: a 401 on connecting
  // does not end the retries.
  EXPECT_NE(agent->Snapshot().Status, "revoked") << "the stream keeps trying";
}

TEST_F(AgentLive, StartingAgainFailsTheScansOfTheOldStream) {
  pair();
  const std::string phone = cloud().LinkPhone(device, "Zebra");
  agent->Start();
  ASSERT_TRUE(snapshotReaches([](const Snapshot& s) { return s.Status == "connected" && !s.Linked.empty(); }));
  // Keeps "primero" in the middle of its typing, so that "segundo" has to queue behind it.
  desktop.HoldNextSend();
  cloud().Scan(phone, "primero");
  desktop.WaitUntilHeld();
  cloud().Scan(phone, "segundo");
  ASSERT_TRUE(testing::Eventually([&] { return agent->Waiting() == 1; })) << "\"segundo\" waits behind the held typing";
  // Restarts while the typing is still held. Releasing first could let "segundo" be typed before
  // the old stream ends.
  agent->Start();
  desktop.Release();
  ASSERT_TRUE(snapshotReaches([](const Snapshot& s) { return s.Events.size() >= 2; }));
  const auto events = agent->Snapshot().Events;
  // Events come newest first: "primero" was already being typed and finishes, then "segundo" is
  // recorded as failed.
  EXPECT_EQ(events[0].Value, "segundo");
  EXPECT_EQ(events[0].Detail, "No se escribió: la PC se desconectó antes.");
  EXPECT_EQ(events[1].Outcome, kTyped);
}

TEST_F(AgentLive, StartsAtOnceLeaveOneStreamThatAStopEnds) {
  pair();
  const std::string phone = cloud().LinkPhone(device, "Zebra");
  std::vector<std::thread> starts;
  for (int i = 0; i < 4; ++i) starts.emplace_back([&] { agent->Start(); });
  for (auto& start : starts) start.join();
  ASSERT_TRUE(snapshotReaches([](const Snapshot& s) { return s.Status == "connected" && !s.Linked.empty(); }));
  auto delivered = [&] {
    // Goes through Dev to read the reply's count of deliveries; if two streams had survived the
    // four starts, it would be 2.
    return cloud().Dev("POST", "/dev/scans", {{"phone_id", phone}, {"value", "x"}, {"session_name", "S"}})["delivered"];
  };
  EXPECT_EQ(delivered(), 1) << "one open stream";
  agent->Stop();
  // Asked once, right after Stop returns, so the stream must already be closed by then.
  EXPECT_EQ(delivered(), 0) << "a stop leaves no stream open";
}

TEST_F(AgentLive, ARepeatedFailureIsLoggedOnce) {
  pair();
  // Far more than the test can use up, so the fault still holds when the agent is stopped.
  constexpr int kRefusals = 1000;
  const std::string fault = cloud().Dev(
      "POST", "/dev/faults/stream",
      {{"pc_id", device.paired.DeviceID}, {"action", "refuse"}, {"status", 500}, {"count", kRefusals}})["id"];
  auto refused = [&] {
    const base::json::Value faults = cloud().Dev("GET", "/dev/faults");
    for (const auto& rule : faults["stream"]) {
      // The rule counts down: 994 remaining out of 1000 means 6 attempts refused.
      if (rule["id"] == fault) return kRefusals - rule["remaining"].get<int>();
    }
    // A rule no longer listed counts as used up.
    return kRefusals;
  };
  testing::LogCapture log;
  auto lines = [&] {
    const std::string text = log.Text();
    std::size_t count = 0;
    for (auto at = text.find("Conexión en vivo con la nube:"); at != std::string::npos;
         at = text.find("Conexión en vivo con la nube:", at + 1)) {
      ++count;
    }
    return count;
  };
  agent->Start();
  ASSERT_TRUE(testing::Eventually([&] { return refused() >= 6; })) << "several attempts, each refused";
  // Stopped before counting, so no further attempt can add a line: six or more refusals must have
  // left just one.
  agent->Stop();
  EXPECT_EQ(lines(), 1u);
  EXPECT_EQ(agent->Snapshot().Status, "disconnected");
  EXPECT_EQ(agent->Snapshot().Error, "") << "after Stop the snapshot carries no error";
}

TEST_F(AgentLive, UnpairedStaysDisconnectedAndReportsAnEmptySnapshot) {
  agent->Start();
  // With no events the field is null, while no linked phones gives []; an empty error is left out
  // altogether.
  EXPECT_EQ(base::json::Encode(ui::ToJSON(agent->Snapshot())),
            R"({"status":"disconnected","events":null,"linked":[],"follow_all":false})");
}

}  // namespace
}  // namespace velotrand::agent
